// One complex sample as the exchange files carry it: 4 bytes, I then Q, each a signed 16-bit
// little-endian integer; sample k of a stream occupies bytes 4k to 4k+3.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

namespace sndtools {

struct Sample {
  int16_t i = 0;
  int16_t q = 0;
};

constexpr size_t kSampleBytes = 4;

// Rounds to nearest (halves to even) and clips to the 16-bit range.
inline int16_t clip16(float value) {
  float rounded = std::nearbyint(value);
  if (!(rounded >= -32768.0f)) return value > 0 ? 32767 : -32768;  // also catches NaN
  if (rounded > 32767.0f) return 32767;
  return static_cast<int16_t>(rounded);
}

// Writes samples.size() samples to bytes, which must hold 4 bytes per sample.
inline void encode_samples(std::span<const Sample> samples, uint8_t* bytes) {
  for (const Sample& s : samples) {
    auto i = static_cast<uint16_t>(s.i);
    auto q = static_cast<uint16_t>(s.q);
    bytes[0] = static_cast<uint8_t>(i & 0xff);
    bytes[1] = static_cast<uint8_t>(i >> 8);
    bytes[2] = static_cast<uint8_t>(q & 0xff);
    bytes[3] = static_cast<uint8_t>(q >> 8);
    bytes += kSampleBytes;
  }
}

// Reads one sample from 4 bytes.
inline Sample decode_sample(const uint8_t* bytes) {
  auto i = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  auto q = static_cast<uint16_t>(bytes[2] | (bytes[3] << 8));
  return {static_cast<int16_t>(i), static_cast<int16_t>(q)};
}

}  // namespace sndtools
