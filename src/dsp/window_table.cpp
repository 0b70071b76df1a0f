// Fills the half-sine window table, in double precision in a fixed order so
// the entries are exact: pi is the 32-bit float value of 4 x atan(1).
#include "dsp/window_table.h"

#include <cmath>
#include <new>

#include "tarvo/checked.h"

namespace tarvo {

namespace {

constexpr double kFloatPi = static_cast<double>(3.14159265358979323846f);
constexpr const char* kWhere = "Fenstertabelle";

}  // namespace

WindowTable buildWindowTable(int16_t N, float scale) {
  if (N < 1 || N > kMaxTaps) raise(kSubscriptRange, kWhere);
  WindowTable table;
  try {
    table.entries.resize(static_cast<size_t>(N));
  } catch (const std::bad_alloc&) {
    raise(kOutOfMemory, kWhere);
  }
  const double peak = 1024.0 * static_cast<double>(scale);
  for (int16_t i = 0; i < N; ++i) {
    const double value = roundHalfEven(peak * std::sin(((i + 0.5) * kFloatPi) / N));
    if (!(value >= INT32_MIN && value <= INT32_MAX)) raise(kOverflow, kWhere);
    table.entries[static_cast<size_t>(i)] = static_cast<int32_t>(value);
  }
  return table;
}

WindowTable initialWindowTable() {
  return WindowTable{std::vector<int32_t>(2, 0)};
}

}  // namespace tarvo
