// Capture signal path: NCO mix-down, FIR decimation to the stream rate, 16-bit samples.
#include "common/downconverter.h"

#include <liquid/liquid.h>
#include <complex>

#include <numbers>

#include "common/band_filter.h"

namespace sndtools {

Downconverter::Downconverter(int rate, int dec, double fc)
    : dec_(dec), block_(static_cast<size_t>(dec)) {
  std::vector<float> taps = band_filter_taps(rate, dec);
  nco_ = nco_crcf_create(LIQUID_VCO);
  nco_crcf_set_frequency(nco_, static_cast<float>(2 * std::numbers::pi * fc / rate));
  decimator_ = firdecim_crcf_create(static_cast<unsigned>(dec), taps.data(),
                                    static_cast<unsigned>(taps.size()));
}

Downconverter::~Downconverter() {
  firdecim_crcf_destroy(decimator_);
  nco_crcf_destroy(nco_);
}

size_t Downconverter::process(const float* in, size_t n, Sample* out) {
  size_t written = 0;
  for (size_t k = 0; k < n; ++k) {
    nco_crcf_mix_down(nco_, std::complex<float>(in[k], 0.0f), &block_[filled_]);
    nco_crcf_step(nco_);
    if (++filled_ < block_.size()) continue;
    filled_ = 0;
    std::complex<float> y;
    firdecim_crcf_execute(decimator_, block_.data(), &y);
    out[written++] = {clip16(y.real() * kGain), clip16(y.imag() * kGain)};
  }
  return written;
}

}  // namespace sndtools
