// Part of tarvo's core vocabulary, shared by its control, dsp and exchange code.
// The numbers that drive one pass of the stretch engine and the buffering of
// the file exchange, and the window table the grains are weighted with.
#pragma once

#include <cstdint>
#include <vector>

#include "protocol/tool_protocol.h"

namespace tarvo {

struct StretchGeometry {
  int16_t hopIn = 0;      // input samples between the starts of successive grains
  int16_t hopOut = 0;     // output samples between successive grains
  int16_t keep = 0;       // input samples of history kept by the intake's trim
  int16_t step = 0;       // input index change from one grain to the next (hopIn - hopOut)
  int16_t N = 0;          // tap count: grain length in samples, 1..16384
  int16_t need = 0;       // input samples the intake fills the buffer up to (2 x keep)
  int16_t outChunk = 64;  // output samples that may wait before a flush
  int16_t limit = protocol::kClipLevel;  // clip level of output samples
};

// N half-sine entries peaking near 1024 x scale; entry i equals entry N-1-i.
struct WindowTable {
  std::vector<int32_t> entries;
};

}  // namespace tarvo
