// The log of a background tool process, appended with a local time stamp and the process id,
// and moved aside once it passes its limit.
#include "daemon/tool_log.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "base/tool_error.h"

namespace sndtools {

ToolLog::ToolLog(const RunDirectory& run_dir, std::string_view tool, Lines lines)
    : run_dir_(&run_dir),
      fd_(run_dir.open_own_file(std::string(tool) + ".log", RunDirectory::Access::Append)),
      tool_(tool),
      lines_(lines) {}

void ToolLog::write(std::string_view line) {
  if (lines_ == Lines::All) append(line);
}

void ToolLog::error(std::string_view line) {
  append(line);
}

void ToolLog::alert(std::string_view line) {
  append(line);
  to_operator(line);
}

void ToolLog::tell(std::string_view line) {
  write(line);
  to_operator(line);
}

void ToolLog::to_operator(std::string_view line) {
  if (operator_fd_ < 0) return;
  std::string text = "\n";
  text += operator_line(tool_, line, terminal_columns(operator_fd_));
  text += '\n';
  protocol::write_all(operator_fd_,
                      std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void ToolLog::append(std::string_view line) {
  if (!fd_.valid()) return;
  auto now = std::chrono::system_clock::now();
  time_t seconds = std::chrono::system_clock::to_time_t(now);
  auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  struct tm local {};
  ::localtime_r(&seconds, &local);
  char stamp[96];
  std::snprintf(stamp, sizeof stamp,
                "%04d-%02d-%02d %02d:%02d:%02d.%03d %s[%d]: ", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis.count()), tool_.c_str(), static_cast<int>(::getpid()));
  std::string text = stamp + std::string(line) + "\n";
  begin_anew(text.size());
  [[maybe_unused]] ssize_t n = ::write(fd_.get(), text.data(), text.size());
}

// Moves the log aside when next_bytes more would take it past the limit.
void ToolLog::begin_anew(size_t next_bytes) {
  struct stat info {};
  if (::fstat(fd_.get(), &info) != 0 || info.st_size == 0 ||
      static_cast<size_t>(info.st_size) + next_bytes <= kLimitBytes) {
    return;
  }
  const std::string name = tool_ + ".log";
  if (run_dir_->rename_entry(name, name + ".old") == 0) {
    try {
      fd_ = run_dir_->open_own_file(name, RunDirectory::Access::Append);
      return;
    } catch (const ToolError&) {
      // Moved but not reopened: what the descriptor still names is begun anew below.
    }
  }
  // Not moved (something that is not a file stands at the old name): begun anew in place, so
  // the log stays bounded all the same.
  [[maybe_unused]] int cut = ::ftruncate(fd_.get(), 0);
}

std::string operator_line(std::string_view tool, std::string_view line,
                          std::optional<size_t> columns) {
  constexpr std::string_view kCut = "...";
  std::string whole(tool);
  whole += ": ";
  whole += line;
  if (!columns) return whole;
  constexpr size_t kFewestColumns = 10;  // a start and an end, even on a terminal that narrow
  const size_t room = std::max(*columns, kFewestColumns) - 1;
  // Where each character starts.
  std::vector<size_t> starts;
  for (size_t i = 0; i < whole.size(); ++i)
    if ((static_cast<unsigned char>(whole[i]) & 0xC0) != 0x80) starts.push_back(i);
  if (starts.size() <= room) return whole;
  // The middle goes: the start says what happened, the end what the tool does about it.
  const size_t tail = (room - kCut.size()) / 3;
  const size_t head = room - kCut.size() - tail;
  return whole.substr(0, starts[head]) + std::string(kCut) +
         whole.substr(starts[starts.size() - tail]);
}

std::optional<size_t> terminal_columns(int fd) {
  constexpr size_t kDefaultColumns = 80;
  if (::isatty(fd) != 1) return std::nullopt;
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kDefaultColumns;
  return size.ws_col;
}

bool CounterReport::due(std::initializer_list<size_t> counts, bool final) {
  auto now = std::chrono::steady_clock::now();
  std::vector<size_t> current(counts);
  if (!final && (current == last_ || now - last_time_ < std::chrono::seconds(1))) return false;
  last_ = std::move(current);
  last_time_ = now;
  return true;
}

}  // namespace sndtools
