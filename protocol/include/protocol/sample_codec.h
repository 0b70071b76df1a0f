// One sample, as every exchange file and sample buffer carries it: one complex value, 4 bytes,
// I then Q, each a signed 16-bit little-endian integer. Sample k of a stream occupies bytes 4k
// to 4k+3; files carry consecutive stretches of one stream and are joined byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace protocol {

struct Sample {
  int16_t i = 0;
  int16_t q = 0;
  bool operator==(const Sample&) const = default;
};

constexpr size_t kSampleBytes = 4;

inline int16_t read_int16_le(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

inline void write_int16_le(uint8_t* p, int16_t value) {
  const auto u = static_cast<uint16_t>(value);
  p[0] = static_cast<uint8_t>(u & 0xff);
  p[1] = static_cast<uint8_t>(u >> 8);
}

// Reads the sample at bytes[0..4).
inline Sample read_sample(const uint8_t* bytes) {
  return {read_int16_le(bytes), read_int16_le(bytes + 2)};
}

// Writes one sample to bytes[0..4).
inline void write_sample(uint8_t* bytes, Sample sample) {
  write_int16_le(bytes, sample.i);
  write_int16_le(bytes + 2, sample.q);
}

// Writes samples.size() samples to bytes, which holds 4 bytes per sample.
inline void encode_samples(std::span<const Sample> samples, uint8_t* bytes) {
  for (const Sample& sample : samples) {
    write_sample(bytes, sample);
    bytes += kSampleBytes;
  }
}

// Joins the bytes of successive files into samples: a sample split between two files is
// completed by the start of the next.
class SampleJoiner {
 public:
  // Appends the whole samples that bytes complete to out; keeps a trailing part sample.
  void add(std::span<const uint8_t> bytes, std::vector<Sample>& out) {
    for (uint8_t byte : bytes) {
      partial_[held_++] = byte;
      if (held_ == kSampleBytes) {
        out.push_back(read_sample(partial_));
        held_ = 0;
      }
    }
  }

  // Bytes of a part sample waiting for the next file, 0 to 3.
  size_t held_bytes() const { return held_; }

 private:
  uint8_t partial_[kSampleBytes] = {};
  size_t held_ = 0;
};

}  // namespace protocol
