// Escape sequences of xterm, VT220 and the Linux console mapped to PC scan
// codes, so every key reads the same whatever terminal it came from.
#include "platform/key_codes.h"

namespace tarvo::platform {

namespace {

constexpr char kEsc = '\x1b';
constexpr char kScanUnknown = 0;

// Final byte of a CSI or SS3 sequence without a number: ESC [ A, ESC O P ...
char scanForFinal(char final) {
  switch (final) {
    case 'A':
      return kScanUp;
    case 'B':
      return kScanDown;
    case 'C':
      return kScanRight;
    case 'D':
      return kScanLeft;
    case 'E':
      return 76;  // keypad 5
    case 'H':
      return kScanHome;
    case 'F':
      return kScanEnd;
    case 'P':
      return 59;  // F1 to F4
    case 'Q':
      return 60;
    case 'R':
      return 61;
    case 'S':
      return 62;
    case 'Z':
      return 15;  // Shift+Tab
    default:
      return kScanUnknown;
  }
}

// ESC [ n ~ : Home, Insert, Delete, End, Page Up/Down and the function keys.
char scanForTilde(int number) {
  switch (number) {
    case 1:
    case 7:
      return kScanHome;
    case 2:
      return 82;  // Insert
    case 3:
      return kScanDelete;
    case 4:
    case 8:
      return kScanEnd;
    case 5:
      return 73;  // Page Up
    case 6:
      return 81;  // Page Down
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<char>(59 + number - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<char>(64 + number - 17);
    case 23:
      return static_cast<char>(133);  // F11
    case 24:
      return static_cast<char>(134);  // F12
    default:
      return kScanUnknown;
  }
}

// CSI: ESC [ parameters (0x30-0x3f), intermediates (0x20-0x2f), one final
// byte (0x40-0x7e). The Linux console sends F1 to F5 as ESC [ [ A to E.
DecodedKey decodeCsi(std::string_view bytes, bool moreMayCome) {
  if (bytes.size() > 2 && bytes[2] == '[') {
    if (bytes.size() < 4) return moreMayCome ? DecodedKey{} : DecodedKey{3, extendedKey(0)};
    const char c = bytes[3];
    const char scan = (c >= 'A' && c <= 'E') ? static_cast<char>(59 + c - 'A') : kScanUnknown;
    return {4, extendedKey(scan)};
  }
  size_t i = 2;
  int number = 0;
  bool firstParameter = true;
  while (i < bytes.size() && bytes[i] >= 0x30 && bytes[i] <= 0x3f) {
    if (bytes[i] == ';') firstParameter = false;
    if (firstParameter && bytes[i] >= '0' && bytes[i] <= '9' && number < 1000)
      number = number * 10 + (bytes[i] - '0');
    ++i;
  }
  while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2f) ++i;
  if (i == bytes.size()) return moreMayCome ? DecodedKey{} : DecodedKey{i, extendedKey(0)};
  const char final = bytes[i];
  if (final < 0x40 || final > 0x7e) return {i, extendedKey(kScanUnknown)};  // broken off
  const char scan = final == '~' ? scanForTilde(number) : scanForFinal(final);
  return {i + 1, extendedKey(scan)};
}

DecodedKey decodeEscape(std::string_view bytes, bool moreMayCome) {
  if (bytes.size() == 1) return moreMayCome ? DecodedKey{} : DecodedKey{1, std::string(1, kEsc)};
  if (bytes[1] == '[') return decodeCsi(bytes, moreMayCome);
  if (bytes[1] == 'O') {
    if (bytes.size() == 2) return moreMayCome ? DecodedKey{} : DecodedKey{2, extendedKey(0)};
    return {3, extendedKey(scanForFinal(bytes[2]))};
  }
  // ESC and then another key (Alt+key, or ESC typed on its own): ESC alone.
  return {1, std::string(1, kEsc)};
}

// Length of the UTF-8 character a lead byte starts, or 1 for any other byte.
size_t utf8Length(unsigned char lead) {
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 1;
}

}  // namespace

std::string extendedKey(char scanCode) {
  return std::string{'\0', scanCode};
}

DecodedKey decodeKey(std::string_view bytes, bool moreMayCome) {
  if (bytes.empty()) return {};
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead == '\r' || lead == '\n') return {1, "\r"};
  if (lead == 0x7f) return {1, "\b"};
  if (lead == static_cast<unsigned char>(kEsc)) return decodeEscape(bytes, moreMayCome);
  const size_t length = utf8Length(lead);
  if (length == 1) return {1, std::string(1, bytes[0])};
  size_t have = 1;
  while (have < length && have < bytes.size() &&
         (static_cast<unsigned char>(bytes[have]) & 0xc0) == 0x80)
    ++have;
  if (have == length) return {length, std::string(bytes.substr(0, length))};
  if (have == bytes.size() && moreMayCome) return {};
  return {1, std::string(1, bytes[0])};  // not a whole character: the byte alone
}

}  // namespace tarvo::platform
