// Playback signal path: 16-bit samples mixed up by the centre frequency (an NCO at the stream
// rate), interpolated to the base rate through the band filter shifted to the centre (one
// polyphase branch for each of the dec values a sample becomes); the real part is the audio.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

#include "protocol/sample_codec.h"
#include "protocol/tool_protocol.h"
#include "signal_path/oscillator.h"

namespace sndtools {

using protocol::Sample;

class Upconverter {
 public:
  // A sample of magnitude 20000, the clip level of tarvo's engine, becomes a full-scale tone:
  // whatever tarvo sends is played without clipping and as loud as it can be (the gain
  // staging of the chain is laid out in downconverter.h).
  static constexpr float kFullScale = float{protocol::kClipLevel};

  // rate: base rate in Hz; dec: interpolation factor, 2..1024; fc: centre frequency in Hz, >= 0.
  Upconverter(int rate, int dec, double fc);

  // Turns one sample into dec real values at the base rate (full scale +-1) in out[0..dec), at
  // once: the audio lags the samples by the band filter's delay() alone; it starts with the
  // filter's rise from silence. Does not allocate.
  void process(Sample sample, float* out);
  // The same for a sample already in floating point (the playback queue's rate correction).
  void process(std::complex<float> sample, float* out);

  int dec() const { return dec_; }
  // The band filter's delay, in values at the base rate.
  size_t delay() const { return delay_; }

 private:
  int dec_;
  size_t delay_;
  // Taps of each polyphase branch: the filter's length / dec, rounded up to a multiple of eight.
  size_t branch_ = 0;
  // Branch p (0..dec) makes value p of each sample's dec values: taps p, p + dec, p + 2 dec, ...
  // of the band-pass, scaled, reversed so that the oldest sample meets the first; real and
  // imaginary parts apart, branch after branch.
  std::vector<float> re_;
  std::vector<float> im_;
  // The last branch_ mixed-up samples twice over (a ring whose window is always contiguous).
  std::vector<float> sample_re_;
  std::vector<float> sample_im_;
  size_t newest_ = 0;      // place of the next sample in the ring's first half
  Oscillator oscillator_;  // at the stream rate
};

}  // namespace sndtools
