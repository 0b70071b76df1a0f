// Playback signal path: NCO mix-up at the stream rate, interpolation through a band-pass by FFT
// blocks, real part.
#include "signal_path/upconverter.h"

#include <algorithm>

#include "signal_path/band_filter.h"
#include "signal_path/liquid.h"

namespace sndtools {

// Interpolating by a low-pass and mixing up after would turn the oscillator at the base rate.
// Mixing up the zero-stuffed stream instead touches only its non-zero values, one per stream
// sample, and filtering with the low-pass shifted to the centre then gives the same values:
// e^(j w m) times the low-pass output at m is the band-pass output of the mixed-up stream.
//
// Sample n of the stream is value n * dec of the base rate. A block is filtered once the
// sample after its last one has come; a block's worth of silence ahead of the audio keeps dec
// values ready for every sample.
Upconverter::Upconverter(int rate, int dec, double fc)
    : Upconverter(band_filter(rate, dec), rate, dec, fc) {}

Upconverter::Upconverter(const BandFilter& filter, int rate, int dec, double fc)
    : dec_(dec),
      block_(filter.block),
      oscillator_(fc * dec / rate, 0),
      ready_(2 * block_ + static_cast<size_t>(dec)) {
  // Zero-stuffing by dec divides the level by dec; taps scaled by dec restore it.
  std::vector<std::complex<float>> taps = shifted_taps(filter.taps, fc / rate, dec / kFullScale);
  filter_ = fftfilt_cccf_create(taps.data(), static_cast<unsigned>(taps.size()),
                                static_cast<unsigned>(block_));
  input_.resize(block_);
  filtered_.resize(block_);
  audio_.resize(block_);
  ready_.push_all(audio_.data(), audio_.size());
}

Upconverter::~Upconverter() {
  fftfilt_cccf_destroy(filter_);
}

void Upconverter::process(Sample sample, float* out) {
  process(std::complex<float>(static_cast<float>(sample.i), static_cast<float>(sample.q)), out);
}

void Upconverter::process(std::complex<float> x, float* out) {
  input_[next_] = x * oscillator_.next();
  next_ += static_cast<size_t>(dec_);
  if (next_ >= block_) filter_block();
  ready_.pop(out, static_cast<size_t>(dec_));
}

void Upconverter::filter_block() {
  fftfilt_cccf_execute(filter_, input_.data(), filtered_.data());
  for (size_t k = 0; k < block_; ++k) audio_[k] = filtered_[k].real();
  ready_.push_all(audio_.data(), block_);
  // Back to zeros for the next block.
  for (size_t k = first_; k < block_; k += static_cast<size_t>(dec_)) input_[k] = 0;
  next_ -= block_;
  first_ = next_;
}

}  // namespace sndtools
