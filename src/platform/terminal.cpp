// The console over file descriptors: raw single keys on a terminal, bytes
// without waiting from a pipe, and the line entry with echo and editing.
#include "platform/terminal.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/key_codes.h"
#include "platform/line_editor.h"
#include "platform/signals.h"

namespace tarvo::platform {

namespace {

// How long the rest of a started escape sequence or UTF-8 character may take
// to arrive before the bytes so far are taken as they are.
constexpr int kSequenceMs = 30;

// Erases from the cursor to the end of the row (ECMA-48 EL).
constexpr const char* kEraseToEnd = "\x1b[K";

// The columns text takes: one for each UTF-8 character.
size_t columnsOf(std::string_view text) {
  size_t columns = 0;
  for (const char byte : text)
    if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++columns;
  return columns;
}

// The terminal settings as found and as this program uses them, for the
// signal handlers: to put back when the program stops or must end at once,
// and to take over again when it is continued in the foreground.
volatile sig_atomic_t savedFd = -1;
termios savedSettings{};
termios rawSettings{};
// Set when the terminal was taken over again after a stop; the next console
// call redraws the row the program was on.
volatile sig_atomic_t continued = 0;

void restoreSaved() {
  const int fd = savedFd;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &savedSettings);
}

void resumeRaw() {
  const int fd = savedFd;
  // Continued in the background, the terminal is not ours to set.
  if (fd >= 0 && tcgetpgrp(fd) == getpgrp()) {
    tcsetattr(fd, TCSANOW, &rawSettings);
    continued = 1;
  }
}

}  // namespace

Terminal::Terminal(int inFd, int outFd) : inFd_(inFd), outFd_(outFd) {
  inputIsTerminal_ = isatty(inFd_) == 1;
  screen_ = isatty(outFd_) == 1;
  redirected_ = !inputIsTerminal_ || !screen_;
  if (!inputIsTerminal_ || tcgetattr(inFd_, &saved_) != 0) return;
  termios raw = saved_;
  // Single keys without echo; ISIG stays, so Ctrl+C is still SIGINT.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  savedSettings = saved_;
  rawSettings = raw;
  savedFd = inFd_;
  setTerminalHooks({restoreSaved, resumeRaw});
  rawMode_ = tcsetattr(inFd_, TCSANOW, &raw) == 0;
}

Terminal::~Terminal() {
  restore();
}

void Terminal::restore() {
  if (!rawMode_) return;
  savedFd = -1;
  setTerminalHooks({});
  tcsetattr(inFd_, TCSANOW, &saved_);
  rawMode_ = false;
}

void Terminal::write(std::string_view text) {
  redrawIfContinued();
  if (rawMode_) track(text);
  while (!text.empty()) {
    const ssize_t written = ::write(outFd_, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // a closed or hung-up console: nothing to show it on
    text.remove_prefix(static_cast<size_t>(written));
  }
}

void Terminal::track(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (inSequence_) {
      // CSI: parameters, then a final byte from '@' on; only erasing to the
      // end of the row changes what the row holds.
      if (byte >= '@' && byte != '[') {
        inSequence_ = false;
        if (byte == 'K' && rowColumn_ < row_.size()) row_.resize(rowColumn_);
      }
    } else if (byte == 0x1b) {
      inSequence_ = true;
    } else if (byte == '\n') {
      row_.clear();
      rowColumn_ = 0;
    } else if (byte == '\r') {
      rowColumn_ = 0;
    } else if (byte == '\b') {
      if (rowColumn_ > 0) --rowColumn_;
    } else if ((byte & 0xc0) == 0x80) {
      if (rowColumn_ > 0) row_[rowColumn_ - 1] += c;  // the rest of a UTF-8 character
    } else if (byte >= 0x20) {
      if (rowColumn_ < row_.size())
        row_[rowColumn_] = std::string(1, c);
      else
        row_.emplace_back(1, c);
      ++rowColumn_;
    }
  }
}

void Terminal::redrawIfContinued() {
  if (!rawMode_ || continued == 0) return;
  continued = 0;
  std::string text = "\r";
  for (const std::string& character : row_) text += character;
  text.append(row_.size() - rowColumn_, '\b');
  write(text);
}

void Terminal::print(std::string_view text) {
  const size_t width = columnsOf(text);
  if (screen_ && column_ == 0 && !shownLine_.empty() && width <= margin_) {
    // Into the shown line's margin: the rest of the line follows, then the
    // cursor goes back to the end of text, where printing text alone leaves it.
    std::string whole(text);
    whole += std::string_view(shownLine_).substr(width);  // the margin is one byte a column
    whole += "\r";
    whole += text;
    write(whole);
    column_ = width;
    return;
  }
  shownLine_.clear();
  write(text);
  column_ += width;
  rowWidth_ = std::max(rowWidth_, column_);
}

void Terminal::newLine() {
  write("\n");
  column_ = 0;
  rowWidth_ = 0;
  shownLine_.clear();
}

void Terminal::toColumn1() {
  write("\r");
  column_ = 0;
}

void Terminal::showLine(std::string_view text) {
  const size_t width = columnsOf(text);
  std::string line = "\r";
  line += text;
  if (screen_ && rowWidth_ > width) line += kEraseToEnd;
  write(line);
  column_ = width;
  rowWidth_ = width;
  shownLine_ = text;
  margin_ = std::min(shownLine_.find_first_not_of(' '), shownLine_.size());
}

bool Terminal::fill(int timeoutMs) {
  while (!ended_) {
    redrawIfContinued();
    // The signal descriptor too: a signal that comes just before poll()
    // starts blocking would not interrupt it.
    pollfd pollers[2] = {{inFd_, POLLIN, 0}, {signalDescriptor(), POLLIN, 0}};
    int ready = poll(pollers, pollers[1].fd >= 0 ? 2 : 1, timeoutMs);
    if ((ready < 0 && errno == EINTR) || (ready > 0 && (pollers[1].revents & POLLIN))) {
      throwIfInterrupted();
      if (pollers[1].revents & POLLIN) {  // a wake without a signal left to act on
        char stale[16];
        while (::read(pollers[1].fd, stale, sizeof stale) > 0) {
        }
      }
      if (!(pollers[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ready = 1;
    }
    if (ready == 0) return false;
    char bytes[64];
    const ssize_t count = ready < 0 ? -1 : ::read(inFd_, bytes, sizeof bytes);
    if (count < 0 && errno == EINTR) {
      throwIfInterrupted();
      continue;
    }
    if (count < 0 && errno == EAGAIN) return false;
    if (count <= 0) {
      ended_ = true;  // end of input, a hang-up, or an error: no key comes any more
      return false;
    }
    pending_.append(bytes, static_cast<size_t>(count));
    return true;
  }
  return false;
}

std::string Terminal::takeKey(bool wait) {
  for (;;) {
    if (afterCr_ && !pending_.empty()) {
      if (pending_[0] == '\n') pending_.erase(0, 1);  // CR LF is one Enter
      afterCr_ = false;
    }
    DecodedKey decoded = decodeKey(pending_, !ended_);
    if (decoded.length == 0 && !pending_.empty() && !fill(kSequenceMs))
      decoded = decodeKey(pending_, false);
    if (decoded.length > 0) {
      afterCr_ = pending_[0] == '\r';
      pending_.erase(0, decoded.length);
      return decoded.key;
    }
    if (!pending_.empty()) continue;  // more of the sequence came
    if (!wait || !fill(-1)) return "";
  }
}

std::string Terminal::readKey() {
  throwIfInterrupted();
  redrawIfContinued();
  if (pending_.empty()) fill(0);
  return takeKey(false);
}

std::string Terminal::readLine(size_t maxChars) {
  throwIfInterrupted();
  LineEditor editor(maxChars);
  shownLine_.clear();
  for (;;) {
    const std::string key = takeKey(true);
    if (key.empty() || key == "\r") {
      // The typed line reaches this far on the row.
      rowWidth_ = std::max(rowWidth_, column_ + columnsOf(editor.line()));
      return editor.line();
    }
    write(editor.apply(key));
  }
}

void Terminal::waitAnyKey() {
  throwIfInterrupted();
  takeKey(true);
}

int Terminal::keyboardDescriptor() const {
  return ended_ && pending_.empty() ? -1 : inFd_;
}

}  // namespace tarvo::platform
