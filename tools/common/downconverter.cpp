// Capture signal path: NCO mix-down, FIR decimation to the stream rate, 16-bit samples.
#include "common/downconverter.h"

#include <numbers>

#include "common/band_filter.h"
#include "common/liquid.h"

namespace sndtools {

Downconverter::Downconverter(int rate, int dec, double fc) : dec_(dec) {
  BandFilter filter = band_filter(rate, dec);
  nco_ = nco_crcf_create(LIQUID_VCO);
  nco_crcf_set_frequency(nco_, static_cast<float>(2 * std::numbers::pi * fc / rate));
  if (filter.outer.factor > 1) {
    outer_ =
        firdecim_crcf_create(static_cast<unsigned>(filter.outer.factor), filter.outer.taps.data(),
                             static_cast<unsigned>(filter.outer.taps.size()));
  }
  inner_ =
      firdecim_crcf_create(static_cast<unsigned>(filter.inner.factor), filter.inner.taps.data(),
                           static_cast<unsigned>(filter.inner.taps.size()));
  outer_block_.resize(static_cast<size_t>(filter.outer.factor));
  inner_block_.resize(static_cast<size_t>(filter.inner.factor));
}

Downconverter::~Downconverter() {
  firdecim_crcf_destroy(inner_);
  if (outer_ != nullptr) firdecim_crcf_destroy(outer_);
  nco_crcf_destroy(nco_);
}

size_t Downconverter::process(const float* in, size_t n, Sample* out) {
  size_t written = 0;
  for (size_t k = 0; k < n; ++k) {
    // A real value turned down by the oscillator's phase: x * e^(-j phase).
    float sine = 0;
    float cosine = 0;
    nco_crcf_sincos(nco_, &sine, &cosine);
    nco_crcf_step(nco_);
    std::complex<float> mixed(in[k] * cosine, -in[k] * sine);
    if (outer_ != nullptr) {
      outer_block_[outer_filled_] = mixed;
      if (++outer_filled_ < outer_block_.size()) continue;
      outer_filled_ = 0;
      firdecim_crcf_execute(outer_, outer_block_.data(), &mixed);
    }
    inner_block_[inner_filled_] = mixed;
    if (++inner_filled_ < inner_block_.size()) continue;
    inner_filled_ = 0;
    std::complex<float> y;
    firdecim_crcf_execute(inner_, inner_block_.data(), &y);
    out[written++] = {clip16(y.real() * kGain), clip16(y.imag() * kGain)};
  }
  return written;
}

}  // namespace sndtools
