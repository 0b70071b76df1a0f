// Capture signal path: band-pass for the values kept, decimation, NCO mix-down, 16-bit samples.
#include "signal_path/downconverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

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
Downconverter::Downconverter(int rate, int dec, double fc, float level, BandPhase phase)
    : rate_(rate),
      dec_(dec),
      fc_(fc),
      level_(level),
      low_pass_(band_filter(rate, dec, phase)),
      oscillator_(-fc * dec / rate, -fc * (dec - 1) / rate) {
  delay_ = band_filter_delay(low_pass_);
  length_ = low_pass_.size();
  re_.resize(length_);
  im_.resize(length_);
  place_filter(0);
  audio_.assign(2 * length_, 0.0f);
}

void Downconverter::place_filter(double hz) {
  // The mix-down keeps one of a real tone's two halves: a tone of amplitude a becomes a / 2.
  std::vector<std::complex<float>> taps = shifted_taps(low_pass_, (fc_ + hz) / rate_, 2 * level_);
  // A component at f leaves the band-pass around c turned by its phase there, whose slope is
  // the delay: moving the filter by hz would turn the band by about 2 pi hz delay at once. The
  // taps turn back by as much (by the centre's delay; towards the edges, where the delay is
  // longer, a step of kFilterStepHz leaves a hundredth of a radian or less), so that the band
  // keeps its phase wherever the filter sits.
  if (hz != 0) {
    const std::complex<float> back(std::polar(1.0, -2 * std::numbers::pi * hz * delay_ / rate_));
    for (std::complex<float>& tap : taps) tap *= back;
  }
  for (size_t k = 0; k < length_; ++k) {
    re_[length_ - 1 - k] = taps[k].real();
    im_[length_ - 1 - k] = taps[k].imag();
  }
  filter_shift_hz_ = hz;
}

void Downconverter::set_shift(double hz) {
  // The shift's own turn per sample, -hz over the stream rate; the phasor goes on from where
  // it is, so that the phase stays continuous.
  shift_hz_ = hz;
  shift_turn_ = std::polar(1.0, -2 * std::numbers::pi * hz * dec_ / rate_);
  if (std::abs(hz - filter_shift_hz_) >= kFilterStepHz || (hz == 0 && filter_shift_hz_ != 0)) {
    place_filter(hz);
  }
}

std::complex<float> Downconverter::filtered() const {
  // The window: the oldest value first, the newest (just written) last.
  const float* window = &audio_[newest_ + 1];
  // Four sums each, so that the additions do not wait on one another: sum j takes the products
  // of taps k + j, four at a time in one vector (the same additions in the same order as four
  // scalar sums, so the same result to the bit, in a quarter of the instructions).
  using Four = float __attribute__((vector_size(16)));
  Four re = {}, im = {};
  size_t k = 0;
  for (; k + 4 <= length_; k += 4) {
    Four taps_re, taps_im, values;
    std::memcpy(&taps_re, &re_[k], sizeof taps_re);
    std::memcpy(&taps_im, &im_[k], sizeof taps_im);
    std::memcpy(&values, &window[k], sizeof values);
    re += taps_re * values;
    im += taps_im * values;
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
      if (shift_hz_ != 0 || shift_phasor_ != 1.0) {
        z *= std::complex<float>(shift_phasor_);
        shift_phasor_ *= shift_turn_;
        // Turns by multiplication stray from magnitude 1 by about 1e-16 each.
        if (++shift_turns_ == 4096) {
          shift_phasor_ /= std::abs(shift_phasor_);
          shift_turns_ = 0;
        }
      }
      out[written++] = Sample{clip16(z.real()), clip16(z.imag())};
    }
    if (++newest_ == length_) newest_ = 0;
  }
  return written;
}

}  // namespace sndtools
