// The editing of one typed line: characters go in at the cursor, Left,
// Right, Home and End move it, Backspace and Delete remove a character. Each
// key gives the text that shows the change on the console line ("\b" moves
// the cursor one column left). A UTF-8 character counts as one.
#pragma once

#include <cstddef>
#include <string>

namespace tarvo::platform {

class LineEditor {
 public:
  explicit LineEditor(size_t maxChars) : maxChars_(maxChars) {}

  // Applies one key string (as the keyboard gives it; Enter is the caller's)
  // and returns the echo. Keys that do not edit the line echo nothing.
  std::string apply(const std::string& key);

  const std::string& line() const { return line_; }

 private:
  std::string insert(const std::string& character);
  std::string backspace();
  std::string erase();
  std::string left();
  std::string right();

  size_t maxChars_;
  std::string line_;
  size_t cursor_ = 0;  // byte index into line_, always at a character start
  size_t chars_ = 0;   // characters in line_
};

}  // namespace tarvo::platform
