// Part of tarvo's core vocabulary, shared by its control, dsp and exchange code.
// Checked integer arithmetic: the program's integers are signed 16-bit, its
// accumulators signed 32-bit; a result out of range is the overflow error.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "tarvo/error.h"

namespace tarvo {

// Narrows a wider result to 16 bits, stopping with the overflow error when it
// leaves -32768..32767.
inline int16_t to16(int32_t value, const char* where) {
  if (value < INT16_MIN || value > INT16_MAX) [[unlikely]]
    raise(kOverflow, where);
  return static_cast<int16_t>(value);
}

inline int16_t add16(int16_t a, int16_t b, const char* where) {
  return to16(int32_t{a} + b, where);
}
inline int16_t sub16(int16_t a, int16_t b, const char* where) {
  return to16(int32_t{a} - b, where);
}
inline int16_t mul16(int16_t a, int16_t b, const char* where) {
  return to16(int32_t{a} * b, where);
}

// 32-bit sum that stops with the overflow error instead of wrapping.
inline int32_t add32(int32_t a, int32_t b, const char* where) {
  int32_t sum;
  if (__builtin_add_overflow(a, b, &sum)) [[unlikely]]
    raise(kOverflow, where);
  return sum;
}

// 32-bit product that wraps modulo 2^32, as the engine's grain products do.
inline int32_t wrappingMul32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Round to nearest, halves to even: the one float-to-integer conversion.
// (nearbyint follows the default rounding mode, which is to-nearest-even.)
inline double roundHalfEven(double value) {
  return std::nearbyint(value);
}

// Rounds to a signed 16-bit integer; nothing when out of range (or not a
// number).
inline std::optional<int16_t> tryRound16(double value) {
  const double rounded = roundHalfEven(value);
  if (!(rounded >= INT16_MIN && rounded <= INT16_MAX)) [[unlikely]]
    return std::nullopt;
  return static_cast<int16_t>(rounded);
}

// Rounds to a signed 16-bit integer; out of range (or not a number) is the
// overflow error.
inline int16_t round16(double value, const char* where) {
  const std::optional<int16_t> rounded = tryRound16(value);
  if (!rounded) [[unlikely]]
    raise(kOverflow, where);
  return *rounded;
}

}  // namespace tarvo
