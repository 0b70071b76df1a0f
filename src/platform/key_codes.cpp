// Escape sequences of xterm, VT220 and the Linux console mapped to PC scan
// codes, so every key reads the same whatever terminal it came from.
#include "platform/key_codes.h"

namespace tarvo::platform {

namespace {

constexpr char kEsc = '\x1b';
constexpr char kScanUnknown = 0;

struct Mapping {
  int code;
  char scan;
};

// Final bytes of CSI and SS3 sequences without a number (ESC [ A, ESC O P):
// the arrows, keypad 5, Home, End, F1 to F4, Shift+Tab.
constexpr Mapping kFinals[] = {{'A', kScanUp},   {'B', kScanDown}, {'C', kScanRight},
                               {'D', kScanLeft}, {'E', 76},        {'H', kScanHome},
                               {'F', kScanEnd},  {'P', 59},        {'Q', 60},
                               {'R', 61},        {'S', 62},        {'Z', 15}};

// ESC [ n ~ : Home, Insert, Delete, End, Page Up, Page Down, then F1 to F12.
constexpr Mapping kTildes[] = {{1, kScanHome}, {7, kScanHome}, {2, 82},      {3, kScanDelete},
                               {4, kScanEnd},  {8, kScanEnd},  {5, 73},      {6, 81},
                               {11, 59},       {12, 60},       {13, 61},     {14, 62},
                               {15, 63},       {17, 64},       {18, 65},     {19, 66},
                               {20, 67},       {21, 68},       {23, '\x85'}, {24, '\x86'}};

template <size_t Size>
char scanFor(const Mapping (&table)[Size], int code) {
  for (const Mapping& mapping : table)
    if (mapping.code == code) return mapping.scan;
  return kScanUnknown;
}

// CSI: ESC [ parameters (0x30-0x3f), intermediates (0x20-0x2f), one final
// byte (0x40-0x7e). The Linux console sends F1 to F5 as ESC [ [ A to E.
DecodedKey decodeCsi(std::string_view bytes, bool moreMayCome) {
  if (bytes.size() > 2 && bytes[2] == '[') {
    if (bytes.size() < 4)
      return moreMayCome ? DecodedKey{} : DecodedKey{3, extendedKey(kScanUnknown)};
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
  if (i == bytes.size())
    return moreMayCome ? DecodedKey{} : DecodedKey{i, extendedKey(kScanUnknown)};
  const char final = bytes[i];
  if (final < 0x40 || final > 0x7e) return {i, extendedKey(kScanUnknown)};  // broken off
  const char scan = final == '~' ? scanFor(kTildes, number) : scanFor(kFinals, final);
  return {i + 1, extendedKey(scan)};
}

DecodedKey decodeEscape(std::string_view bytes, bool moreMayCome) {
  if (bytes.size() == 1) return moreMayCome ? DecodedKey{} : DecodedKey{1, std::string(1, kEsc)};
  if (bytes[1] == '[') return decodeCsi(bytes, moreMayCome);
  if (bytes[1] == 'O') {
    if (bytes.size() == 2)
      return moreMayCome ? DecodedKey{} : DecodedKey{2, extendedKey(kScanUnknown)};
    return {3, extendedKey(scanFor(kFinals, bytes[2]))};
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
