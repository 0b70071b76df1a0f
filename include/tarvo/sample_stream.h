// The sample stream: one sample is one complex value, I then Q, each signed
// 16-bit little-endian, 4 bytes. Sample k occupies bytes 4k to 4k+3.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvo {

using Bytes = std::vector<uint8_t>;

constexpr int kBytesPerSample = 4;

struct Sample {
  int16_t i;
  int16_t q;
  bool operator==(const Sample&) const = default;
};

inline int16_t readInt16LE(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

inline void writeInt16LE(uint8_t* p, int16_t value) {
  const auto u = static_cast<uint16_t>(value);
  p[0] = static_cast<uint8_t>(u & 0xff);
  p[1] = static_cast<uint8_t>(u >> 8);
}

// Sample k of a buffer that holds it (the caller has checked 4k+4 <= size).
inline Sample sampleAt(const Bytes& buffer, size_t k) {
  const uint8_t* p = buffer.data() + k * kBytesPerSample;
  return {readInt16LE(p), readInt16LE(p + 2)};
}

inline void appendSample(Bytes& buffer, Sample s) {
  const size_t at = buffer.size();
  buffer.resize(at + kBytesPerSample);
  writeInt16LE(buffer.data() + at, s.i);
  writeInt16LE(buffer.data() + at + 2, s.q);
}

// Whole samples in a buffer; a partial sample at its end is not counted.
inline size_t sampleCount(const Bytes& buffer) {
  return buffer.size() / kBytesPerSample;
}

}  // namespace tarvo
