// Resampling of a sound file's audio to the base rate (a multi-stage resampler), so that a
// file recorded at another rate plays at its own speed and pitch.
#pragma once

#include <cstddef>

struct msresamp_rrrf_s;

namespace sndtools {

class RateConverter {
 public:
  // The sound file rates it serves, Hz: a resampler from far beyond them needs more stages
  // (and memory) than any sound file calls for.
  static constexpr int kMinRate = 1000;
  static constexpr int kMaxRate = 768000;

  // from_rate: kMinRate..kMaxRate; to_rate: the base rate, 11025..192000 Hz.
  RateConverter(int from_rate, int to_rate);
  ~RateConverter();
  RateConverter(const RateConverter&) = delete;
  RateConverter& operator=(const RateConverter&) = delete;

  // Most values that process() can write for n inputs.
  size_t max_output(size_t n) const;

  // Converts n values; writes at most max_output(n) values to out and returns how many.
  size_t process(const float* in, size_t n, float* out);

 private:
  double ratio_;
  msresamp_rrrf_s* resampler_;
};

}  // namespace sndtools
