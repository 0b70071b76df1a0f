// Resampling of a sound file's audio to the base rate (a multi-stage resampler), so that a
// file recorded at another rate plays at its own speed and pitch.
#pragma once

#include <cstddef>

struct msresamp_rrrf_s;

namespace sndtools {

class RateConverter {
 public:
  // from_rate, to_rate: sample rates in Hz, > 0.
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
