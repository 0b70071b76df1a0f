// The console layer: keys decoded from terminal bytes, the line editing, and
// the Terminal itself over a pipe (as a script drives it) and over a pseudo
// terminal (single keys without echo, put back as found).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/key_codes.h"
#include "platform/line_editor.h"
#include "platform/terminal.h"

namespace tarvo::platform {
namespace {

std::string ext(int scan) {
  return extendedKey(static_cast<char>(scan));
}

struct KeyCase {
  std::string bytes;
  std::string key;
  size_t length;
};

TEST(DecodeKey, SequencesBecomeKeys) {
  const std::vector<KeyCase> cases = {
      {"q", "q", 1},
      {"\r", "\r", 1},
      {"\n", "\r", 1},  // LF from a pipe is Enter too
      {"\x7f", "\b", 1},
      {"\b", "\b", 1},
      {"\x1b[A", ext(72), 3},
      {"\x1b[B", ext(80), 3},
      {"\x1b[C", ext(77), 3},
      {"\x1b[D", ext(75), 3},
      {"\x1bOA", ext(72), 3},  // application cursor keys
      {"\x1b[H", ext(71), 3},
      {"\x1b[F", ext(79), 3},
      {"\x1b[1~", ext(71), 4},
      {"\x1b[4~", ext(79), 4},
      {"\x1b[3~", ext(83), 4},
      {"\x1b[2~", ext(82), 4},
      {"\x1b[5~", ext(73), 4},
      {"\x1b[6~", ext(81), 4},
      {"\x1bOP", ext(59), 3},
      {"\x1bOS", ext(62), 3},
      {"\x1b[15~", ext(63), 5},
      {"\x1b[21~", ext(68), 5},
      {"\x1b[24~", ext(134), 5},
      {"\x1b[[A", ext(59), 4},    // Linux console F1
      {"\x1b[1;5C", ext(77), 6},  // Ctrl+Right is Right
      {"\x1b[3;2~", ext(83), 6},
      {"\x1b[99~", ext(0), 5},       // unknown: an extended key all the same
      {"\x1b[Ax", ext(72), 3},       // only the first key is taken
      {"\xc3\xa4x", "\xc3\xa4", 2},  // one UTF-8 character is one key
      {std::string("\0", 1), std::string("\0", 1), 1},
  };
  for (const KeyCase& c : cases) {
    const DecodedKey decoded = decodeKey(c.bytes, true);
    EXPECT_EQ(decoded.key, c.key) << testing::PrintToString(c.bytes);
    EXPECT_EQ(decoded.length, c.length) << testing::PrintToString(c.bytes);
  }
}

TEST(DecodeKey, StartedSequencesWaitUnlessNothingMoreCanCome) {
  for (const std::string bytes :
       {"\x1b", "\x1b[", "\x1b[1", "\x1b[1;", "\x1bO", "\x1b[[", "\xc3"}) {
    EXPECT_EQ(decodeKey(bytes, true).length, 0u) << testing::PrintToString(bytes);
    const DecodedKey last = decodeKey(bytes, false);
    EXPECT_GT(last.length, 0u) << testing::PrintToString(bytes);
  }
  EXPECT_EQ(decodeKey("\x1b", false).key, "\x1b");  // Escape on its own
  EXPECT_EQ(decodeKey("\x1bx", true).key, "\x1b");  // then x as the next key
  EXPECT_EQ(decodeKey("\xc3x", true).key, "\xc3");  // a broken character: the byte alone
  EXPECT_EQ(decodeKey("", true).length, 0u);
}

// Applies keys and returns the echo; the line is in the editor.
std::string type(LineEditor& editor, const std::vector<std::string>& keys) {
  std::string echo;
  for (const std::string& key : keys) echo += editor.apply(key);
  return echo;
}

TEST(LineEditor, EditsAtTheCursorAndEchoesTheChange) {
  const std::string left = ext(kScanLeft), right = ext(kScanRight), del = ext(kScanDelete);
  struct Case {
    std::vector<std::string> keys;
    std::string line;
    std::string echo;
  };
  const std::vector<Case> cases = {
      {{"1", "2", "3"}, "123", "123"},
      {{"1", "2", "\b", "5"}, "15", "12\b \b5"},
      {{"1", "3", left, "2"}, "123", "13\b23\b"},
      {{"1", "2", "3", left, left, del}, "13", "123\b\b3 \b\b"},
      {{"1", "2", left, left, "\b", right, right, right, del}, "12", "12\b\b12"},
      {{"4", "5", ext(kScanHome), "-", ext(kScanEnd), "0"}, "-450", "45\b\b-45\b\b450"},
      {{"\xc3\xa4", "b", left, left, "x"},
       "x\xc3\xa4"
       "b",
       "\xc3\xa4"
       "b\b\bx\xc3\xa4"
       "b\b\b"},
      {{"\x1b", "\t", ext(72), "7"}, "7", "7"},  // Escape, Tab, Up: nothing
  };
  for (const Case& c : cases) {
    LineEditor editor(255);
    EXPECT_EQ(type(editor, c.keys), c.echo) << c.line;
    EXPECT_EQ(editor.line(), c.line);
  }
}

TEST(LineEditor, HoldsAtMostItsLimit) {
  LineEditor editor(3);
  EXPECT_EQ(type(editor, {"1", "2", "3", "4", "\xc3\xa4"}), "123");
  EXPECT_EQ(editor.line(), "123");
  EXPECT_EQ(type(editor, {"\b", "\xc3\xa4", "5"}), "\b \b\xc3\xa4");
  EXPECT_EQ(editor.line(), "12\xc3\xa4");
}

// A Terminal reading from a pipe the test writes into and writing into a
// pipe the test reads.
class PipeTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(keys_), 0);
    ASSERT_EQ(pipe(screen_), 0);
    fcntl(screen_[0], F_SETFL, O_NONBLOCK);
    terminal_ = std::make_unique<Terminal>(keys_[0], screen_[1]);
  }
  void TearDown() override {
    terminal_.reset();
    for (int fd : {keys_[0], keys_[1], screen_[0], screen_[1]})
      if (fd >= 0) close(fd);
  }
  void send(const std::string& bytes) {
    ASSERT_EQ(write(keys_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void endInput() {
    close(keys_[1]);
    keys_[1] = -1;
  }
  std::string screen() {
    std::string text;
    char bytes[256];
    for (ssize_t n; (n = read(screen_[0], bytes, sizeof bytes)) > 0;) text.append(bytes, n);
    return text;
  }
  std::vector<std::string> keysNow(int count) {
    std::vector<std::string> keys;
    for (int i = 0; i < count; ++i) keys.push_back(terminal_->readKey());
    return keys;
  }

  int keys_[2] = {-1, -1};
  int screen_[2] = {-1, -1};
  std::unique_ptr<Terminal> terminal_;
};

TEST_F(PipeTerminal, KeysComeWithoutWaitingAndEnterIsCarriageReturn) {
  EXPECT_TRUE(terminal_->redirected());
  EXPECT_EQ(terminal_->readKey(), "");  // nothing typed: no wait
  send("x\n\x1b[Aq\r\nb");
  EXPECT_EQ(keysNow(6),
            (std::vector<std::string>{"x", "\r", ext(72), "q", "\r", "b"}));  // CR LF: one Enter
  EXPECT_EQ(terminal_->readKey(), "");
  EXPECT_EQ(terminal_->keyboardDescriptor(), keys_[0]);
}

TEST_F(PipeTerminal, CarriageReturnAndLineFeedApartAreStillOneEnter) {
  send("\r");
  EXPECT_EQ(terminal_->readKey(), "\r");
  send("\nz");
  EXPECT_EQ(terminal_->readKey(), "z");
}

TEST_F(PipeTerminal, LoneEscapeIsAKeyAfterAMoment) {
  send("\x1b");
  EXPECT_EQ(terminal_->readKey(), "\x1b");
  send("\x1b[");
  EXPECT_EQ(terminal_->readKey(), ext(0));
}

TEST_F(PipeTerminal, ReadLineEditsEchoesAndStopsAtEnter) {
  send(
      "12\x7f"
      "3\n"
      "q");
  EXPECT_EQ(terminal_->readLine(255), "13");
  EXPECT_EQ(screen(), "12\b \b3");  // Enter moves nowhere
  EXPECT_EQ(terminal_->readKey(), "q");
  send("4\r\n5\n");  // the LF of CR LF is no second, empty line
  EXPECT_EQ(terminal_->readLine(255), "4");
  EXPECT_EQ(terminal_->readLine(255), "5");
}

TEST_F(PipeTerminal, AfterTheEndOfInputNoKeyComesAndNothingWaits) {
  send("ab");
  endInput();
  EXPECT_EQ(terminal_->readKey(), "a");
  EXPECT_NE(terminal_->keyboardDescriptor(), -1);  // b is still there
  EXPECT_EQ(terminal_->readKey(), "b");
  EXPECT_EQ(terminal_->readKey(), "");
  EXPECT_EQ(terminal_->keyboardDescriptor(), -1);
  EXPECT_EQ(terminal_->readLine(255), "");
  terminal_->waitAnyKey();  // returns at once
}

TEST_F(PipeTerminal, LineCutOffByTheEndOfInput) {
  send("17");
  endInput();
  EXPECT_EQ(terminal_->readLine(255), "17");
}

TEST_F(PipeTerminal, PrintsAsTold) {
  terminal_->print("ab");
  terminal_->toColumn1();
  terminal_->print("Über");
  terminal_->newLine();
  EXPECT_EQ(screen(), "ab\rÜber\n");
}

// Through a pipe nothing is erased or written again: the bytes are as told.
TEST_F(PipeTerminal, ShownLinesAreAsToldToo) {
  terminal_->showLine("    a longer line");
  terminal_->showLine("    short");
  terminal_->toColumn1();
  terminal_->print(" 12 ");
  EXPECT_EQ(screen(), "\r    a longer line\r    short\r 12 ");
}

// A Terminal on the slave side of a pseudo terminal.
class PtyTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
  }
  void TearDown() override {
    close(master_);
    close(slave_);
  }
  termios now() {
    termios settings{};
    tcgetattr(slave_, &settings);
    return settings;
  }
  // What the Terminal has written to the screen so far.
  std::string screen() {
    std::string text;
    char bytes[256];
    for (pollfd ready{master_, POLLIN, 0}; poll(&ready, 1, 100) > 0;) {
      const ssize_t n = read(master_, bytes, sizeof bytes);
      if (n <= 0) break;
      text.append(bytes, static_cast<size_t>(n));
    }
    return text;
  }
  void type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    pollfd ready{slave_, POLLIN, 0};
    poll(&ready, 1, 1000);
  }

  int master_ = -1;
  int slave_ = -1;
  termios before_{};
};

TEST_F(PtyTerminal, SingleKeysWithoutEchoWhileItLivesAndAsFoundAfter) {
  ASSERT_TRUE(before_.c_lflag & ICANON);
  ASSERT_TRUE(before_.c_lflag & ECHO);
  {
    Terminal terminal(slave_, slave_);
    EXPECT_FALSE(terminal.redirected());
    const termios raw = now();
    EXPECT_FALSE(raw.c_lflag & ICANON);
    EXPECT_FALSE(raw.c_lflag & ECHO);
    EXPECT_TRUE(raw.c_lflag & ISIG);  // the interrupt key still works
    EXPECT_EQ(terminal.readKey(), "");
    type("b");  // no Enter needed
    EXPECT_EQ(terminal.readKey(), "b");
    type("\r");
    EXPECT_EQ(terminal.readKey(), "\r");
    type("\x1bOP");
    EXPECT_EQ(terminal.readKey(), ext(59));
  }
  const termios after = now();
  EXPECT_EQ(after.c_lflag, before_.c_lflag);
  EXPECT_EQ(after.c_iflag, before_.c_iflag);
  EXPECT_EQ(after.c_oflag, before_.c_oflag);
  EXPECT_EQ(after.c_cc[VMIN], before_.c_cc[VMIN]);
  EXPECT_EQ(after.c_cc[VTIME], before_.c_cc[VTIME]);
}

// On a screen a line shown whole erases what a wider text left on its row
// (the cursor stays at its end), and a text printed from column 1 into its
// leading blanks, the byte count, comes with the rest of the line, the
// cursor put back after the text: the line is whole on whatever row it lands.
TEST_F(PtyTerminal, TheConsoleLineStaysWhole) {
  Terminal terminal(slave_, slave_);
  const std::string status = "    RECEIVING 1 to 2 Hz";
  struct Step {
    std::function<void()> act;
    std::string shows;
  };
  const std::vector<Step> steps = {
      {[&] { terminal.showLine(status); }, "\r" + status},
      {[&] { terminal.toColumn1(), terminal.print(" 12 "); }, "\r 12 RECEIVING 1 to 2 Hz\r 12 "},
      {[&] { terminal.showLine("    SENDING"); }, "\r    SENDING\x1b[K"},
      {[&] { terminal.showLine("    SENDING 3"); }, "\r    SENDING 3"},  // wider: nothing left
      {[&] { terminal.toColumn1(), terminal.print("  at column 1"); }, "\r  at column 1"},
      {[&] { terminal.toColumn1(), terminal.print(" 9 "); }, "\r 9 "},  // no line shown whole
      {[&] { terminal.showLine(status); }, "\r" + status},
      // A typed line that reaches past the next line shown: it is erased too.
      {[&] {
         terminal.toColumn1(), terminal.print(" factor ? ");
         type("12345678901234567890\r");
         terminal.readLine(255);
       },
       "\r factor ? 12345678901234567890"},
      {[&] { terminal.showLine(status); }, "\r" + status + "\x1b[K"},
      {[&] { terminal.newLine(), terminal.showLine("  Ü"); }, "\r\n\r  Ü"},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    steps[i].act();
    EXPECT_EQ(screen(), steps[i].shows) << "step " << i;
  }
}

TEST_F(PtyTerminal, RestoreCanComeEarly) {
  Terminal terminal(slave_, slave_);
  terminal.restore();
  EXPECT_EQ(now().c_lflag, before_.c_lflag);
}

}  // namespace
}  // namespace tarvo::platform
