// Playback signal path: FIR interpolation to the base rate, NCO mix-up, real part.
#include "common/upconverter.h"

#include <numbers>

#include "common/band_filter.h"
#include "common/liquid.h"

namespace sndtools {
namespace {

// Zero-stuffing by factor divides the level by factor; taps scaled by factor restore it.
firinterp_crcf_s* interpolator(const FilterStage& stage) {
  std::vector<float> taps = stage.taps;
  for (float& tap : taps) tap *= static_cast<float>(stage.factor);
  return firinterp_crcf_create(static_cast<unsigned>(stage.factor), taps.data(),
                               static_cast<unsigned>(taps.size()));
}

}  // namespace

Upconverter::Upconverter(int rate, int dec, double fc) : dec_(dec) {
  BandFilter filter = band_filter(rate, dec);
  nco_ = nco_crcf_create(LIQUID_VCO);
  nco_crcf_set_frequency(nco_, static_cast<float>(2 * std::numbers::pi * fc / rate));
  inner_ = interpolator(filter.inner);
  if (filter.outer.factor > 1) outer_ = interpolator(filter.outer);
  inner_block_.resize(static_cast<size_t>(filter.inner.factor));
  outer_block_.resize(static_cast<size_t>(filter.outer.factor));
}

Upconverter::~Upconverter() {
  if (outer_ != nullptr) firinterp_crcf_destroy(outer_);
  firinterp_crcf_destroy(inner_);
  nco_crcf_destroy(nco_);
}

void Upconverter::process(Sample sample, float* out) {
  std::complex<float> x(static_cast<float>(sample.i) * kScale,
                        static_cast<float>(sample.q) * kScale);
  firinterp_crcf_execute(inner_, x, inner_block_.data());
  for (const std::complex<float>& middle : inner_block_) {
    if (outer_ != nullptr) {
      firinterp_crcf_execute(outer_, middle, outer_block_.data());
    } else {
      outer_block_[0] = middle;
    }
    for (const std::complex<float>& value : outer_block_) {
      // The real part of the value turned up by the oscillator's phase: Re(v * e^(j phase)).
      float sine = 0;
      float cosine = 0;
      nco_crcf_sincos(nco_, &sine, &cosine);
      nco_crcf_step(nco_);
      *out++ = value.real() * cosine - value.imag() * sine;
    }
  }
}

}  // namespace sndtools
