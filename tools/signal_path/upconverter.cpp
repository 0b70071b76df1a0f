// Playback signal path: NCO mix-up at the stream rate, polyphase interpolation through the
// band-pass, real part.
#include "signal_path/upconverter.h"

#include <cstring>

#include "signal_path/band_filter.h"

namespace sndtools {

// Interpolating by a low-pass and mixing up after would turn the oscillator at the base rate.
// Mixing up the zero-stuffed stream instead touches only its non-zero values, one per stream
// sample, and filtering with the low-pass shifted to the centre then gives the same values:
// e^(j w m) times the low-pass output at m is the band-pass output of the mixed-up stream.
//
// Sample n of the stream is value n * dec of the base rate; of the zero-stuffed stream only
// every dec-th value is non-zero, so value n * dec + p of the output takes taps p, p + dec, ...
// against samples n, n - 1, ...: one branch of the filter for each p. Only the real part is
// the audio, so only it is computed.
Upconverter::Upconverter(int rate, int dec, double fc)
    : dec_(dec), oscillator_(fc * dec / rate, 0) {
  // Zero-stuffing by dec divides the level by dec; taps scaled by dec restore it.
  std::vector<std::complex<float>> taps =
      shifted_taps(band_filter(rate, dec), fc / rate, dec / kFullScale);
  const auto step = static_cast<size_t>(dec);
  delay_ = (taps.size() - 1) / 2;
  // Rounded up to whole pairs of vectors of four (the taps before the filter's first are zero),
  // so that process() sums eight taps at a time with no rest.
  branch_ = ((taps.size() + step - 1) / step + 7) / 8 * 8;
  re_.assign(step * branch_, 0.0f);
  im_.assign(step * branch_, 0.0f);
  for (size_t p = 0; p < step; ++p) {
    for (size_t i = 0; i < branch_ && p + i * step < taps.size(); ++i) {
      // Tap p + i dec meets sample n - i, which sits i places before the window's end.
      re_[p * branch_ + branch_ - 1 - i] = taps[p + i * step].real();
      im_[p * branch_ + branch_ - 1 - i] = taps[p + i * step].imag();
    }
  }
  sample_re_.assign(2 * branch_, 0.0f);
  sample_im_.assign(2 * branch_, 0.0f);
}

void Upconverter::process(Sample sample, float* out) {
  process(std::complex<float>(static_cast<float>(sample.i), static_cast<float>(sample.q)), out);
}

void Upconverter::process(std::complex<float> x, float* out) {
  std::complex<float> mixed = x * oscillator_.next();
  sample_re_[newest_] = sample_re_[newest_ + branch_] = mixed.real();
  sample_im_[newest_] = sample_im_[newest_ + branch_] = mixed.imag();
  // The window: the oldest of the last branch_ samples first, this one last.
  const float* window_re = &sample_re_[newest_ + 1];
  const float* window_im = &sample_im_[newest_ + 1];
  // The real part of taps times samples, in eight sums, so that the additions do not wait on
  // one another: sum j of the first vector takes the products of taps i + j, of the second those
  // of taps i + 4 + j, four at a time in one vector.
  using Four = float __attribute__((vector_size(16)));
  for (size_t p = 0; p < static_cast<size_t>(dec_); ++p) {
    const float* re = &re_[p * branch_];
    const float* im = &im_[p * branch_];
    Four sum[2] = {};
    for (size_t i = 0; i < branch_; i += 8) {
      for (size_t half = 0; half < 2; ++half) {
        Four taps_re, taps_im, values_re, values_im;
        const size_t k = i + 4 * half;
        std::memcpy(&taps_re, &re[k], sizeof taps_re);
        std::memcpy(&taps_im, &im[k], sizeof taps_im);
        std::memcpy(&values_re, &window_re[k], sizeof values_re);
        std::memcpy(&values_im, &window_im[k], sizeof values_im);
        sum[half] += taps_re * values_re - taps_im * values_im;
      }
    }
    const Four total = sum[0] + sum[1];
    out[p] = (total[0] + total[1]) + (total[2] + total[3]);
  }
  if (++newest_ == branch_) newest_ = 0;
}

}  // namespace sndtools
