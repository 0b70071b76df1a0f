// Line editing with the echo that keeps the console in step with the line.
#include "platform/line_editor.h"

#include "platform/key_codes.h"

namespace tarvo::platform {

namespace {

bool isContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xc0) == 0x80;
}

size_t countChars(const std::string& text) {
  size_t count = 0;
  for (const char c : text)
    if (!isContinuation(c)) ++count;
  return count;
}

// Index just past the character that starts at `at` (at < text.size()).
size_t charEnd(const std::string& text, size_t at) {
  size_t end = at + 1;
  while (end < text.size() && isContinuation(text[end])) ++end;
  return end;
}

std::string backSteps(size_t columns) {
  return std::string(columns, '\b');
}

}  // namespace

std::string LineEditor::apply(const std::string& key) {
  if (key.size() == 2 && key[0] == '\0') {
    switch (key[1]) {
      case kScanLeft:
        return left();
      case kScanRight:
        return right();
      case kScanDelete:
        return erase();
      case kScanHome: {
        std::string echo;
        while (cursor_ > 0) echo += left();
        return echo;
      }
      case kScanEnd: {
        std::string echo;
        while (cursor_ < line_.size()) echo += right();
        return echo;
      }
      default:
        return "";
    }
  }
  if (key == "\b") return backspace();
  if (key.empty() || static_cast<unsigned char>(key[0]) < 0x20) return "";  // ESC, Tab, Ctrl
  return insert(key);
}

std::string LineEditor::insert(const std::string& character) {
  if (chars_ >= maxChars_) return "";
  const std::string tail = line_.substr(cursor_);
  line_.insert(cursor_, character);
  cursor_ += character.size();
  ++chars_;
  return character + tail + backSteps(countChars(tail));
}

std::string LineEditor::backspace() {
  if (cursor_ == 0) return "";
  std::string echo = left();  // first the move, then the removal it echoes after
  return echo + erase();
}

std::string LineEditor::erase() {
  if (cursor_ == line_.size()) return "";
  const size_t end = charEnd(line_, cursor_);
  line_.erase(cursor_, end - cursor_);
  --chars_;
  const std::string tail = line_.substr(cursor_);
  return tail + " " + backSteps(countChars(tail) + 1);
}

std::string LineEditor::left() {
  if (cursor_ == 0) return "";
  do --cursor_;
  while (cursor_ > 0 && isContinuation(line_[cursor_]));
  return "\b";
}

std::string LineEditor::right() {
  if (cursor_ == line_.size()) return "";
  const size_t end = charEnd(line_, cursor_);
  const std::string character = line_.substr(cursor_, end - cursor_);
  cursor_ = end;
  return character;
}

}  // namespace tarvo::platform
