// The window table: N half-sine entries, entry i = round(1024 x scale x
// sin((i + 0.5) x pi / N)), peaking near 1024 x scale, never zero at the ends.
#pragma once

#include <cstdint>

#include "tarvo/stretch_geometry.h"

namespace tarvo {

constexpr int16_t kMaxTaps = 16384;

// Builds a table of N entries (1..16384, else the subscript-range error).
WindowTable buildWindowTable(int16_t N, float scale);

// The two-entry table created at start-up, before the first pass.
WindowTable initialWindowTable();

}  // namespace tarvo
