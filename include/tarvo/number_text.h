// Part of tarvo's core vocabulary, shared by its control, dsp and exchange code.
// How numbers are read from text (command-line values, the number entry) and
// written as text (console items, command-line words).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo {

// Reads a number from the start of text: leading blanks, sign, digits with a
// decimal point, an exponent (E or D, either case, optional sign), blanks
// inside the number skipped, &H hexadecimal, &O or & octal; stops at the first
// character that cannot continue it. Text that starts with no number gives 0.
double readNumber(std::string_view text);

// The number entry's strict form: the whole line must be exactly one number
// or blanks only (which give 0).
enum class EntryStatus { kValid, kInvalid, kOverflow };
struct EntryValue {
  EntryStatus status;
  double value;
};
EntryValue readEntryLine(std::string_view line);

// A number as a console item: a sign position (blank or "-"), the digits, and
// one trailing blank: 2048 gives " 2048 ".
std::string numberItem(int32_t value);

// A number as a word in a command line: no sign blank, no trailing blank.
std::string numberText(int16_t value);
// A 32-bit float to at most 7 significant digits, no trailing zeros, no point
// when whole, no leading zero (.5), exponent form when needed (1E+07).
std::string numberText(float value);

}  // namespace tarvo
