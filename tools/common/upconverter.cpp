// Playback signal path: FIR interpolation to the base rate, NCO mix-up, real part.
#include "common/upconverter.h"

#include <liquid/liquid.h>
#include <complex>

#include <numbers>

#include "common/band_filter.h"

namespace sndtools {

Upconverter::Upconverter(int rate, int dec, double fc)
    : dec_(dec), block_(static_cast<size_t>(dec)) {
  std::vector<float> taps = band_filter_taps(rate, dec);
  // Zero-stuffing divides the level by dec; taps scaled by dec restore it.
  for (float& tap : taps) tap *= static_cast<float>(dec);
  nco_ = nco_crcf_create(LIQUID_VCO);
  nco_crcf_set_frequency(nco_, static_cast<float>(2 * std::numbers::pi * fc / rate));
  interpolator_ = firinterp_crcf_create(static_cast<unsigned>(dec), taps.data(),
                                        static_cast<unsigned>(taps.size()));
}

Upconverter::~Upconverter() {
  firinterp_crcf_destroy(interpolator_);
  nco_crcf_destroy(nco_);
}

void Upconverter::process(Sample sample, float* out) {
  std::complex<float> x(static_cast<float>(sample.i) * kScale,
                        static_cast<float>(sample.q) * kScale);
  firinterp_crcf_execute(interpolator_, x, block_.data());
  for (int k = 0; k < dec_; ++k) {
    std::complex<float> y;
    nco_crcf_mix_up(nco_, block_[static_cast<size_t>(k)], &y);
    nco_crcf_step(nco_);
    out[k] = y.real();
  }
}

}  // namespace sndtools
