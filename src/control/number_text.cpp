// Numbers read from text and written as text: the command-line values, the
// number entry, the console items and the words of the tool command lines.
#include "tarvo/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tarvo/error.h"

namespace tarvo {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

struct Scan {
  double value = 0;
  size_t end = 0;       // index just past the last character taken
  bool number = false;  // a digit was taken: the text held a number
  bool overflow = false;
};

// &H hexadecimal, &O or & octal, starting at text[at] == '&'. Up to 16 bits
// the digits are a 16-bit two's-complement value (&HFFFF is -1), up to 32
// bits a 32-bit one; more is an overflow.
Scan scanRadix(std::string_view text, size_t at) {
  Scan scan;
  size_t i = at + 1;
  unsigned radix = 8;
  if (i < text.size() && lower(text[i]) == 'h') {
    radix = 16;
    ++i;
  } else if (i < text.size() && lower(text[i]) == 'o') {
    ++i;
  }
  uint64_t bits = 0;
  for (; i < text.size(); ++i) {
    const char c = lower(text[i]);
    unsigned digit;
    if (isDigit(c))
      digit = static_cast<unsigned>(c - '0');
    else if (radix == 16 && c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else
      break;
    if (digit >= radix) break;
    bits = bits * radix + digit;
    if (bits > 0xffffffffu) scan.overflow = true;
    scan.number = true;
  }
  scan.end = i;
  if (bits <= 0xffff)
    scan.value = static_cast<int16_t>(static_cast<uint16_t>(bits));
  else
    scan.value = static_cast<int32_t>(static_cast<uint32_t>(bits));
  return scan;
}

// A decimal number from text[at] on, skipping blanks inside it.
Scan scanDecimal(std::string_view text, size_t at) {
  Scan scan;
  std::string clean;  // the number's characters without blanks, for strtod
  size_t i = at;
  auto skipBlanks = [&] {
    while (i < text.size() && isBlank(text[i])) ++i;
  };
  auto takeDigits = [&] {
    bool any = false;
    for (skipBlanks(); i < text.size() && isDigit(text[i]); skipBlanks()) {
      clean += text[i++];
      scan.end = i;
      any = true;
    }
    return any;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) clean += text[i++];
  bool digits = takeDigits();
  skipBlanks();
  if (i < text.size() && text[i] == '.') {
    clean += text[i++];
    if (digits) scan.end = i;
    if (takeDigits()) digits = true;
  }
  if (!digits) return Scan{};
  scan.number = true;
  skipBlanks();
  if (i < text.size() && (lower(text[i]) == 'e' || lower(text[i]) == 'd')) {
    std::string exponent = "e";
    ++i;
    scan.end = i;
    skipBlanks();
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      exponent += text[i++];
      scan.end = i;
    }
    const std::string before = clean;
    clean += exponent;
    if (!takeDigits()) clean = before;
  }
  scan.value = std::strtod(clean.c_str(), nullptr);
  if (std::isinf(scan.value)) scan.overflow = true;
  return scan;
}

Scan scanNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  if (i < text.size() && text[i] == '&') return scanRadix(text, i);
  Scan scan = scanDecimal(text, i);
  if (!scan.number) scan.end = i;
  return scan;
}

}  // namespace

double readNumber(std::string_view text) {
  const Scan scan = scanNumber(text);
  if (scan.overflow) raise(kOverflow, "Zahl");
  return scan.value;
}

EntryValue readEntryLine(std::string_view line) {
  const Scan scan = scanNumber(line);
  size_t rest = scan.end;
  while (rest < line.size() && isBlank(line[rest])) ++rest;
  if (rest < line.size()) return {EntryStatus::kInvalid, 0};
  if (!scan.number) {
    // Blanks only give 0; anything else that is not a number is invalid.
    const bool blank = line.find_first_not_of(" \t") == std::string_view::npos;
    return {blank ? EntryStatus::kValid : EntryStatus::kInvalid, 0};
  }
  if (scan.overflow) return {EntryStatus::kOverflow, 0};
  return {EntryStatus::kValid, scan.value};
}

std::string numberItem(int32_t value) {
  const int64_t magnitude = value < 0 ? -int64_t{value} : int64_t{value};
  std::string item(1, value < 0 ? '-' : ' ');
  item += std::to_string(magnitude);
  item += ' ';
  return item;
}

std::string numberText(int16_t value) {
  return std::to_string(value);
}

std::string numberText(float value) {
  if (value == 0) return "0";
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Inf" : "Inf";
  // Seven significant digits, d.dddddde+XX, then trailing zeros dropped.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6e", static_cast<double>(std::fabs(value)));
  std::string digits;
  digits += buffer[0];
  digits.append(buffer + 2, 6);
  const int exponent = std::atoi(buffer + 9);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int count = static_cast<int>(digits.size());

  std::string text;
  if (value < 0) text += '-';
  // Fixed form when it needs no more than seven digits, else exponent form.
  if (exponent >= 0 && exponent < 7) {
    const size_t whole = static_cast<size_t>(exponent + 1);
    if (digits.size() <= whole) {
      text += digits;
      text.append(whole - digits.size(), '0');
    } else {
      text.append(digits, 0, whole);
      text += '.';
      text.append(digits, whole);
    }
  } else if (exponent < 0 && -exponent - 1 + count <= 7) {
    text += '.';
    text.append(static_cast<size_t>(-exponent - 1), '0');
    text += digits;
  } else {
    text += digits[0];
    if (count > 1) {
      text += '.';
      text.append(digits, 1);
    }
    text += exponent < 0 ? "E-" : "E+";
    const int magnitude = std::abs(exponent);
    if (magnitude < 10) text += '0';
    text += std::to_string(magnitude);
  }
  return text;
}

}  // namespace tarvo
