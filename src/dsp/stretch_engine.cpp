// The overlap-add stretch engine: one loop over output samples, each the sum
// of the grains covering it, with the flush and the intake passed in.
#include "dsp/stretch_engine.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "tarvo/checked.h"
#include "tarvo/error.h"
#include "tarvo/sample_stream.h"

namespace tarvo {

namespace {

constexpr const char* kWhere = "Overlap-Add";

// Sample k can be read without asking for more input while 0 <= k < this
// bound, that is while the buffer holds at least one byte after sample k
// (size > 4k + 4). Input indices are 16-bit, so the bound never passes 32768.
int32_t readableEnd(size_t bytes) {
  if (bytes == 0) return 0;
  const size_t end = (bytes - 1) / kBytesPerSample;
  return static_cast<int32_t>(std::min<size_t>(end, size_t{INT16_MAX} + 1));
}

}  // namespace

void runEngine(PassState& state, const StretchGeometry& geometry, const WindowTable& window,
               const Flush& flush, const Intake& intake) {
  const int16_t N = geometry.N;
  const int16_t hopOut = geometry.hopOut;
  const int16_t step = geometry.step;
  const int32_t limit = geometry.limit;
  const int32_t negativeLimit = sub16(0, geometry.limit, kWhere);
  // The output is flushed once it holds more than outChunk samples.
  const size_t flushAbove =
      static_cast<size_t>(std::max<int32_t>(int32_t{geometry.outChunk} * kBytesPerSample, 0));
  // Window indices must lie in 0..N-1, and never past the table itself.
  const int32_t taps = std::min<int32_t>(N, static_cast<int32_t>(window.entries.size()));
  const int32_t* const table = window.entries.data();

  // The loop keeps phase, pos and the output length in locals and writes
  // output samples straight into the output buffer, grown ahead of time by
  // enough room for every sample that can come before the next flush. Around
  // each outside call the locals go back into the state and the buffer is cut
  // to its real length; `live` says which of the two holds the truth.
  int16_t phase = state.phase;
  int16_t pos = state.pos;
  int16_t k = state.k;
  size_t outLen = 0;
  uint8_t* out = nullptr;
  const uint8_t* in = nullptr;
  int32_t inEnd = 0;
  bool live = false;

  const auto enter = [&] {
    phase = state.phase;
    pos = state.pos;
    k = state.k;
    in = state.input.data();
    inEnd = readableEnd(state.input.size());
    outLen = state.output.size();
    state.output.resize(std::max(outLen, flushAbove) + kBytesPerSample);
    out = state.output.data();
    live = true;
  };
  const auto leave = [&] {
    live = false;
    state.output.resize(outLen);
    state.phase = phase;
    state.pos = pos;
    state.k = k;
  };

  try {
    enter();
    for (;;) {
      int16_t j = phase;
      k = pos;
      int32_t accI = 0;
      int32_t accQ = 0;
      while (j >= 0) {
        if (static_cast<uint32_t>(k) >= static_cast<uint32_t>(inEnd)) [[unlikely]] {
          // Either k is below 0 or the buffer holds no sample after k.
          if (static_cast<int64_t>(state.input.size()) <= int64_t{4} * k + 4) {
            leave();
            flush(state);
            intake(state);
            if (!state.key.empty()) return;  // partial sums discarded, sample never written
            enter();
            // The intake may have lowered k; the buffer is not tested again.
          }
          if (k < 0 || int64_t{4} * k + 4 > static_cast<int64_t>(state.input.size()))
            raise(kIllegalCall, kWhere);
        }
        if (j >= taps) [[unlikely]]
          raise(kSubscriptRange, kWhere);
        const uint8_t* const sample = in + size_t{4} * static_cast<uint16_t>(k);
        const int32_t weight = table[j];
        // Samples are 16-bit, window entries peak at 1024 x scale (1024 by
        // default, so a product stays within 2^25 and dozens of grains fit).
        // Each product is formed in 32 bits and wraps modulo 2^32 when a large
        // scale makes it overflow; each sum is checked and stops with the
        // overflow error. The division by 1024 below truncates toward zero.
        accI = add32(accI, wrappingMul32(readInt16LE(sample), weight), kWhere);
        accQ = add32(accQ, wrappingMul32(readInt16LE(sample + 2), weight), kWhere);
        k = add16(k, step, kWhere);
        j = sub16(j, hopOut, kWhere);
      }

      phase = add16(phase, 1, kWhere);
      pos = add16(pos, 1, kWhere);
      if (phase >= N) {  // the oldest grain is used up; the next becomes the oldest
        phase = sub16(phase, hopOut, kWhere);
        pos = add16(pos, step, kWhere);
      }

      accI /= 1024;
      accQ /= 1024;
      // Clipped after the division; the limits themselves pass unchanged.
      if (accI > limit) accI = limit;
      if (accI < negativeLimit) accI = negativeLimit;
      if (accQ > limit) accQ = limit;
      if (accQ < negativeLimit) accQ = negativeLimit;
      writeInt16LE(out + outLen, static_cast<int16_t>(accI));
      writeInt16LE(out + outLen + 2, static_cast<int16_t>(accQ));
      outLen += kBytesPerSample;

      if (outLen > flushAbove) [[unlikely]] {
        leave();
        flush(state);
        enter();
      }
    }
  } catch (...) {
    if (live) leave();
    throw;
  }
}

}  // namespace tarvo
