// The text console tarvo writes its one line on, and the keyboard it reads
// keys and number lines from. The terminal implements it; tests fake it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvo::platform {

class Console {
 public:
  virtual ~Console() = default;

  // Prints text at the cursor, without a newline.
  virtual void print(std::string_view text) = 0;
  // Ends the current line.
  virtual void newLine() = 0;
  // Moves the cursor to column 1 of the current line.
  virtual void toColumn1() = 0;
  // Moves to column 1 and shows text as the whole line: on a screen, what a
  // longer text left at its end is cleared, and a later text printed from
  // column 1 into its leading blanks (the input byte count) shows the line
  // whole again with it, on whatever row the cursor is by then.
  virtual void showLine(std::string_view text) {
    toColumn1();
    print(text);
  }

  // A key without waiting: "" when none is pending, one character for an
  // ordinary key (Enter is "\r"), or "\0" followed by a scan code for an
  // extended key.
  virtual std::string readKey() = 0;
  // One typed line with echo and editing, at most maxChars characters; Enter
  // ends it and the cursor stays where it is.
  virtual std::string readLine(size_t maxChars) = 0;
  // Waits for any key (for the report after an error stop).
  virtual void waitAnyKey() = 0;

  // True when keyboard input or console output is redirected.
  virtual bool redirected() const = 0;
  // A descriptor that becomes readable when a key may be pending, for the
  // intake's wait; -1 when no key can come any more.
  virtual int keyboardDescriptor() const = 0;
};

}  // namespace tarvo::platform
