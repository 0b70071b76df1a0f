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

// The pass's fixed numbers, checked once.
struct Shape {
  int16_t N, hopOut, step;
  int32_t limit, negativeLimit;
  size_t flushAbove;  // output bytes past which the output is flushed
  int32_t taps;       // window indices lie in 0..taps-1
  const int32_t* table;
};

// Where the sample loop stands between two outside calls. While an output
// sample is in progress (it needed input in the middle), j, k and the sums
// belong to it.
struct Cursor {
  int16_t phase, pos, k, j;
  int32_t accI, accQ;
  bool midSample;
  size_t outLen;  // output bytes, written or waiting
};

enum class Call { kIntake, kFlush };

// Adds the grain with window index j at input sample k to the sums, then
// moves to the next newer grain.
inline void addGrain(const Shape& shape, const uint8_t* input, int16_t& j, int16_t& k,
                     int32_t& accI, int32_t& accQ) {
  if (j >= shape.taps) [[unlikely]]
    raise(kSubscriptRange, kWhere);
  const uint8_t* const sample = input + size_t{4} * static_cast<uint16_t>(k);
  const int32_t weight = shape.table[j];
  // Samples are 16-bit, window entries peak at 1024 x scale (1024 by default,
  // so a product stays within 2^25 and dozens of grains fit in 32 bits).
  // Each product is formed in 32 bits and wraps modulo 2^32 when a large scale
  // makes it overflow; each sum is checked and stops with the overflow error.
  // The division by 1024 after the last grain truncates toward zero.
  accI = add32(accI, wrappingMul32(readInt16LE(sample), weight), kWhere);
  accQ = add32(accQ, wrappingMul32(readInt16LE(sample + 2), weight), kWhere);
  k = add16(k, shape.step, kWhere);
  j = sub16(j, shape.hopOut, kWhere);
}

// The sample loop: makes output samples into `out` (which has room up to the
// next flush) until the input runs short or the output wants a flush, and
// says which. Everything it works on is a local, so it stays in registers.
Call makeSamples(Cursor& cursor, const Shape& shapeIn, const uint8_t* const input,
                 const size_t inputBytes, uint8_t* const out) {
  const Shape shape = shapeIn;
  const int32_t inEnd = readableEnd(inputBytes);
  int16_t phase = cursor.phase, pos = cursor.pos, k = cursor.k, j = cursor.j;
  int32_t accI = cursor.accI, accQ = cursor.accQ;
  size_t outLen = cursor.outLen;
  bool resume = cursor.midSample;

  for (;;) {
    if (!resume) {
      j = phase;
      k = pos;
      accI = 0;
      accQ = 0;
    }
    resume = false;
    while (j >= 0) {
      if (static_cast<uint32_t>(k) >= static_cast<uint32_t>(inEnd)) [[unlikely]] {
        // Either k is below 0 or the buffer holds no sample after k.
        if (static_cast<int64_t>(inputBytes) <= int64_t{4} * k + 4) {
          cursor = {phase, pos, k, j, accI, accQ, true, outLen};
          return Call::kIntake;
        }
        raise(kIllegalCall, kWhere);  // never read before the buffer
      }
      addGrain(shape, input, j, k, accI, accQ);
    }

    phase = add16(phase, 1, kWhere);
    pos = add16(pos, 1, kWhere);
    if (phase >= shape.N) {  // the oldest grain is used up; the next becomes the oldest
      phase = sub16(phase, shape.hopOut, kWhere);
      pos = add16(pos, shape.step, kWhere);
    }

    accI /= 1024;
    accQ /= 1024;
    // Clipped after the division; the limits themselves pass unchanged.
    if (accI > shape.limit) accI = shape.limit;
    if (accI < shape.negativeLimit) accI = shape.negativeLimit;
    if (accQ > shape.limit) accQ = shape.limit;
    if (accQ < shape.negativeLimit) accQ = shape.negativeLimit;
    writeInt16LE(out + outLen, static_cast<int16_t>(accI));
    writeInt16LE(out + outLen + 2, static_cast<int16_t>(accQ));
    outLen += kBytesPerSample;

    if (outLen > shape.flushAbove) [[unlikely]] {
      cursor = {phase, pos, k, j, accI, accQ, false, outLen};
      return Call::kFlush;
    }
  }
}

}  // namespace

void runEngine(PassState& state, const StretchGeometry& geometry, const WindowTable& window,
               const Flush& flush, const Intake& intake) {
  const Shape shape{
      geometry.N,
      geometry.hopOut,
      geometry.step,
      geometry.limit,
      sub16(0, geometry.limit, kWhere),
      static_cast<size_t>(std::max<int32_t>(int32_t{geometry.outChunk} * kBytesPerSample, 0)),
      std::min<int32_t>(geometry.N, static_cast<int32_t>(window.entries.size())),
      window.entries.data(),
  };
  Cursor cursor{state.phase, state.pos, state.k, 0, 0, 0, false, state.output.size()};

  for (;;) {
    // The samples go straight into the output buffer, grown by enough room
    // for every sample up to the next flush, and cut back to what was written
    // before anything outside sees it.
    state.output.resize(std::max(cursor.outLen, shape.flushAbove) + kBytesPerSample);
    Call call;
    try {
      call =
          makeSamples(cursor, shape, state.input.data(), state.input.size(), state.output.data());
    } catch (...) {
      state.output.resize(cursor.outLen);
      throw;
    }
    state.output.resize(cursor.outLen);
    state.phase = cursor.phase;
    state.pos = cursor.pos;
    state.k = cursor.k;
    flush(state);

    if (call == Call::kIntake) {
      intake(state);
      if (!state.key.empty()) return;  // partial sums discarded, sample never written
      // The intake may have trimmed the buffer and lowered k and pos by the
      // samples it removed. The buffer is not tested again before this read.
      cursor.phase = state.phase;
      cursor.pos = state.pos;
      cursor.k = state.k;
      if (cursor.k < 0 || int64_t{4} * cursor.k + 4 > static_cast<int64_t>(state.input.size()))
        raise(kIllegalCall, kWhere);
      addGrain(shape, state.input.data(), cursor.j, cursor.k, cursor.accI, cursor.accQ);
    }
    cursor.outLen = state.output.size();
  }
}

}  // namespace tarvo
