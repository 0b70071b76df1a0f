// Capture signal path: band-pass by FFT blocks, decimation, NCO mix-down, 16-bit samples.
#include "signal_path/downconverter.h"

#include <algorithm>

#include "base/clip16.h"
#include "signal_path/band_filter.h"
#include "signal_path/liquid.h"

namespace sndtools {

// Mixing down first and low-pass filtering after would turn the oscillator at the base rate.
// Filtering with the low-pass shifted to the centre instead leaves the band where it is; of the
// filter's output only every dec-th value is kept, and the oscillator turns those down at the
// stream rate: value m of the band-pass output times e^(-j w m) is value m of the low-pass
// output after the mix-down (w the centre in radians per base-rate value).
//
// Sample n of the stream is made of value m = n * dec + dec - 1 of the base rate, and handed
// out once value m + dec * lead has come in: with a lead of a block's worth of samples, every
// sample is ready by then, whichever block its value falls in.
Downconverter::Downconverter(int rate, int dec, double fc, float level)
    : Downconverter(band_filter(rate, dec), rate, dec, fc, level) {}

Downconverter::Downconverter(const BandFilter& filter, int rate, int dec, double fc, float level)
    : dec_(dec),
      block_(filter.block),
      oscillator_(-fc * dec / rate, -fc * (dec - 1) / rate),
      next_(static_cast<size_t>(dec) - 1),
      ready_(2 * (block_ / static_cast<size_t>(dec) + 1)) {
  // The mix-down keeps one of a real tone's two halves: a tone of amplitude a becomes a / 2.
  std::vector<std::complex<float>> taps = shifted_taps(filter.taps, fc / rate, 2 * level);
  filter_ = fftfilt_cccf_create(taps.data(), static_cast<unsigned>(taps.size()),
                                static_cast<unsigned>(block_));
  input_.resize(block_);
  filtered_.resize(block_);
  std::vector<Sample> lead(block_ / static_cast<size_t>(dec) + 1);
  ready_.push_all(lead.data(), lead.size());
}

Downconverter::~Downconverter() {
  fftfilt_cccf_destroy(filter_);
}

size_t Downconverter::process(const float* in, size_t n, Sample* out) {
  const auto dec = static_cast<size_t>(dec_);
  size_t written = 0;
  while (n > 0) {
    size_t run = std::min(n, block_ - filled_);
    std::copy_n(in, run, input_.begin() + static_cast<std::ptrdiff_t>(filled_));
    // One sample for every dec values taken.
    size_t due = (counted_ + run) / dec;
    counted_ = (counted_ + run) % dec;
    written += ready_.pop(out + written, due);
    filled_ += run;
    in += run;
    n -= run;
    if (filled_ == block_) {
      filter_block();
      filled_ = 0;
    }
  }
  return written;
}

void Downconverter::filter_block() {
  fftfilt_cccf_execute(filter_, input_.data(), filtered_.data());
  const auto dec = static_cast<size_t>(dec_);
  for (; next_ < block_; next_ += dec) {
    std::complex<float> z = filtered_[next_] * oscillator_.next();
    Sample sample{clip16(z.real()), clip16(z.imag())};
    ready_.push_all(&sample, 1);
  }
  next_ -= block_;
}

}  // namespace sndtools
