// Capture signal path: band-pass for the values kept, decimation, NCO mix-down, 16-bit samples.
#include "signal_path/downconverter.h"

#include <algorithm>

#include "base/clip16.h"
#include "signal_path/band_filter.h"

namespace sndtools {

// Mixing down first and low-pass filtering after would turn the oscillator at the base rate.
// Filtering with the low-pass shifted to the centre instead leaves the band where it is; of the
// filter's output only every dec-th value is kept (and computed), and the oscillator turns
// those down at the stream rate: value m of the band-pass output times e^(-j w m) is value m of
// the low-pass output after the mix-down (w the centre in radians per base-rate value).
//
// Sample n of the stream is made of value m = n * dec + dec - 1 of the base rate, as soon as
// that value has come in.
Downconverter::Downconverter(int rate, int dec, double fc, float level)
    : dec_(dec), oscillator_(-fc * dec / rate, -fc * (dec - 1) / rate) {
  // The mix-down keeps one of a real tone's two halves: a tone of amplitude a becomes a / 2.
  std::vector<std::complex<float>> taps =
      shifted_taps(band_filter(rate, dec), fc / rate, 2 * level);
  length_ = taps.size();
  re_.resize(length_);
  im_.resize(length_);
  for (size_t k = 0; k < length_; ++k) {
    re_[length_ - 1 - k] = taps[k].real();
    im_[length_ - 1 - k] = taps[k].imag();
  }
  audio_.assign(2 * length_, 0.0f);
}

std::complex<float> Downconverter::filtered() const {
  // The window: the oldest value first, the newest (just written) last.
  const float* window = &audio_[newest_ + 1];
  // Four sums each, so that the additions do not wait on one another.
  float re[4] = {}, im[4] = {};
  size_t k = 0;
  for (; k + 4 <= length_; k += 4) {
    for (size_t j = 0; j < 4; ++j) {
      re[j] += re_[k + j] * window[k + j];
      im[j] += im_[k + j] * window[k + j];
    }
  }
  for (; k < length_; ++k) {
    re[0] += re_[k] * window[k];
    im[0] += im_[k] * window[k];
  }
  return {(re[0] + re[1]) + (re[2] + re[3]), (im[0] + im[1]) + (im[2] + im[3])};
}

size_t Downconverter::process(const float* in, size_t n, Sample* out) {
  const auto dec = static_cast<size_t>(dec_);
  size_t written = 0;
  for (size_t k = 0; k < n; ++k) {
    // The value at its place in both halves; the window of the last length_ values then
    // starts just after it, at newest_ + 1 of the ring doubled.
    audio_[newest_] = in[k];
    audio_[newest_ + length_] = in[k];
    if (++counted_ == dec) {
      counted_ = 0;
      std::complex<float> z = filtered() * oscillator_.next();
      out[written++] = Sample{clip16(z.real()), clip16(z.imag())};
    }
    if (++newest_ == length_) newest_ = 0;
  }
  return written;
}

}  // namespace sndtools
