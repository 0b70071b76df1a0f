// Resampling of a sound file's audio to the base rate through liquid-dsp's msresamp.
#include "signal_path/rate_converter.h"

#include "signal_path/liquid.h"

#include <cmath>

namespace sndtools {

RateConverter::RateConverter(int from_rate, int to_rate)
    : ratio_(static_cast<double>(to_rate) / from_rate),
      resampler_(msresamp_rrrf_create(static_cast<float>(ratio_), 60.0f)) {}

RateConverter::~RateConverter() {
  msresamp_rrrf_destroy(resampler_);
}

size_t RateConverter::max_output(size_t n) const {
  return static_cast<size_t>(std::ceil(2 + 2 * ratio_ * static_cast<double>(n)));
}

size_t RateConverter::process(const float* in, size_t n, float* out) {
  unsigned written = 0;
  msresamp_rrrf_execute(resampler_, const_cast<float*>(in), static_cast<unsigned>(n), out,
                        &written);
  return written;
}

}  // namespace sndtools
