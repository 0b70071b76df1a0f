// Part of tarvo's core vocabulary, shared by its control, dsp and exchange code.
// The sample buffers of a pass, as byte strings in the exchange's sample encoding (4 bytes a
// sample, I then Q, signed 16-bit little-endian).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/sample_codec.h"

namespace tarvo {

using Bytes = std::vector<uint8_t>;
using protocol::Sample;

constexpr int kBytesPerSample = static_cast<int>(protocol::kSampleBytes);

inline int16_t readInt16LE(const uint8_t* p) {
  return protocol::read_int16_le(p);
}

inline void writeInt16LE(uint8_t* p, int16_t value) {
  protocol::write_int16_le(p, value);
}

// Sample k of a buffer that holds it (the caller has checked 4k+4 <= size).
inline Sample sampleAt(const Bytes& buffer, size_t k) {
  return protocol::read_sample(buffer.data() + k * kBytesPerSample);
}

inline void appendSample(Bytes& buffer, Sample s) {
  const size_t at = buffer.size();
  buffer.resize(at + kBytesPerSample);
  protocol::write_sample(buffer.data() + at, s);
}

// Whole samples in a buffer; a partial sample at its end is not counted.
inline size_t sampleCount(const Bytes& buffer) {
  return buffer.size() / kBytesPerSample;
}

}  // namespace tarvo
