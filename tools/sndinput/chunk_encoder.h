// One chunk of samples and its bytes on file (protocol/sample_codec.h): the capture workers fill
// the samples and append the encoded bytes to the staging file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "protocol/sample_codec.h"

namespace sndtools {

// Turns samples into the bytes of one chunk.
class ChunkEncoder {
 public:
  // chunk: samples in one chunk, > 0.
  explicit ChunkEncoder(size_t chunk) : samples_(chunk), bytes_(chunk * protocol::kSampleBytes) {}
  protocol::Sample* samples() { return samples_.data(); }
  size_t size() const { return samples_.size(); }
  std::span<const uint8_t> encode() { return encode(samples_.size()); }
  // The first count samples only.
  std::span<const uint8_t> encode(size_t count) {
    protocol::encode_samples(std::span<const protocol::Sample>(samples_).first(count),
                             bytes_.data());
    return std::span<const uint8_t>(bytes_).first(count * protocol::kSampleBytes);
  }

 private:
  std::vector<protocol::Sample> samples_;
  std::vector<uint8_t> bytes_;
};

}  // namespace sndtools
