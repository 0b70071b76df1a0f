// The console over a POSIX terminal, or over pipes when a script drives the
// program. On a terminal, input is switched to single keys without echo (the
// interrupt key still raises SIGINT) and put back as it was found when the
// Terminal goes away, or by the signal path if the program must end at once.
// On a terminal screen it also keeps the console line true: a line shown
// whole clears what a longer text left, and the byte count shows the line
// whole with it, so the line comes back entire on a row of its own after a
// sound tool has written a line of its own on the same terminal.
#pragma once

#include <termios.h>

#include <string>
#include <vector>

#include "platform/console.h"

namespace tarvo::platform {

class Terminal : public Console {
 public:
  // Reads keys from inFd and writes text to outFd (standard input and output
  // by default). Switches inFd to single keys when it is a terminal.
  explicit Terminal(int inFd = 0, int outFd = 1);
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void print(std::string_view text) override;
  void newLine() override;
  void toColumn1() override;
  void showLine(std::string_view text) override;

  // Reads what has arrived without waiting (a started escape sequence gets a
  // few milliseconds to complete). After the end of input: always "".
  std::string readKey() override;
  // Echoes and edits: Left, Right, Home, End, Backspace, Delete; at most
  // maxChars characters. Ends on Enter, or at the end of input.
  std::string readLine(size_t maxChars) override;
  void waitAnyKey() override;

  bool redirected() const override { return redirected_; }
  int keyboardDescriptor() const override;

  // Puts the terminal back as it was found; the destructor does it too.
  void restore();

 private:
  // Reads what can be read within timeoutMs (-1: wait for input) into
  // pending_; false when nothing came (or the input has ended).
  bool fill(int timeoutMs);
  // The next whole key from pending_, reading more when wait is true (or to
  // complete a started sequence); "" when none is there.
  std::string takeKey(bool wait);
  void write(std::string_view text);
  // Keeps row_ and column_ up to date with what text does on the screen.
  void track(std::string_view text);
  // After a continue in the foreground (the shell has written its lines
  // meanwhile), writes the current row again on a row of its own and puts
  // the cursor back where it was in it.
  void redrawIfContinued();

  int inFd_;
  int outFd_;
  bool inputIsTerminal_ = false;
  bool redirected_ = false;
  bool rawMode_ = false;
  termios saved_{};
  std::string pending_;   // bytes read but not yet taken as keys
  bool ended_ = false;    // the input has reached its end
  bool afterCr_ = false;  // the last key was a CR: a LF right after it is dropped
  // The row the cursor is on as written since the last new line, one
  // character (its UTF-8 bytes) a column, and the cursor's column in it.
  std::vector<std::string> row_;
  size_t rowColumn_ = 0;
  bool inSequence_ = false;  // inside an escape sequence, which takes no column

  // The console line as this program wrote it, in columns from column 1.
  bool screen_ = false;    // the output is a terminal
  size_t column_ = 0;      // where the cursor is
  size_t rowWidth_ = 0;    // how far this program's text reaches on the row
  std::string shownLine_;  // the line shown whole, while only its margin is overwritten
  size_t margin_ = 0;      // the leading blanks of shownLine_
};

}  // namespace tarvo::platform
