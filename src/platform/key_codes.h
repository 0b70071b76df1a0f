// Turns the bytes a terminal or a script sends into the key strings the
// program reads: one character for an ordinary key, Enter as "\r" (from CR
// or LF), Backspace as "\b", and escape sequences (arrows, Home, End, Del,
// function keys) as an extended key: a zero, then the PC keyboard scan code.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvo::platform {

// Scan codes of the extended keys the line editing uses.
constexpr char kScanHome = 71;
constexpr char kScanUp = 72;
constexpr char kScanLeft = 75;
constexpr char kScanRight = 77;
constexpr char kScanEnd = 79;
constexpr char kScanDown = 80;
constexpr char kScanDelete = 83;

// An extended key string: "\0" followed by the scan code.
std::string extendedKey(char scanCode);

struct DecodedKey {
  size_t length = 0;  // bytes taken from the input; 0: wait for more bytes
  std::string key;
};

// Decodes the first key of bytes. When moreMayCome is true and bytes holds
// only the start of a sequence (an escape sequence, a UTF-8 character), the
// result takes nothing; otherwise a non-empty input always gives a key. A
// lone ESC is the key "\x1b"; an escape sequence not known here is the
// extended key with scan code 0. A UTF-8 character is one key.
DecodedKey decodeKey(std::string_view bytes, bool moreMayCome);

}  // namespace tarvo::platform
