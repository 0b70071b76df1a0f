// The playback queue's rate correction through liquid-dsp's resamp_crcf.
#include "signal_path/skew_resampler.h"

#include <algorithm>

#include "signal_path/liquid.h"

namespace sndtools {
namespace {

// Cut-off just below half the rate: at ratios this close to 1 the images land within a few
// hundred ppm of the signal itself, so the filter only has to be flat over the band.
constexpr float kCutoff = 0.49f;
constexpr float kStopBandDb = 60.0f;
constexpr unsigned kPhases = 64;

}  // namespace

SkewResampler::SkewResampler()
    : resampler_(resamp_crcf_create(1.0f, kDelay, kCutoff, kStopBandDb, kPhases)) {}

SkewResampler::~SkewResampler() {
  resamp_crcf_destroy(resampler_);
}

void SkewResampler::set_speed(double speed) {
  speed_ = std::clamp(speed, -kMaxSpeed, kMaxSpeed);
  resamp_crcf_set_rate(resampler_, static_cast<float>(1.0 / (1.0 + speed_)));
}

unsigned SkewResampler::process(std::complex<float> in, std::complex<float>* out) {
  unsigned written = 0;
  resamp_crcf_execute(resampler_, in, out, &written);
  return written;
}

}  // namespace sndtools
