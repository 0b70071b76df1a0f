// Playback signal path: 16-bit samples mixed up by the centre frequency (an NCO at the stream
// rate), interpolated to the base rate through the band filter shifted to the centre (by FFT
// blocks); the real part is the audio.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

#include "base/spsc_ring.h"
#include "protocol/sample_codec.h"
#include "protocol/tool_protocol.h"
#include "signal_path/oscillator.h"

struct fftfilt_cccf_s;

namespace sndtools {

using protocol::Sample;

struct BandFilter;

class Upconverter {
 public:
  // A sample of magnitude 20000, the clip level of tarvo's engine, becomes a full-scale tone:
  // whatever tarvo sends is played without clipping and as loud as it can be (the gain
  // staging of the chain is laid out in downconverter.h).
  static constexpr float kFullScale = float{protocol::kClipLevel};

  // rate: base rate in Hz; dec: interpolation factor, 2..1024; fc: centre frequency in Hz, >= 0.
  Upconverter(int rate, int dec, double fc);
  ~Upconverter();
  Upconverter(const Upconverter&) = delete;
  Upconverter& operator=(const Upconverter&) = delete;

  // Turns one sample into dec real values at the base rate (full scale +-1) in out[0..dec). The
  // audio lags the samples by one block of the band filter and its delay; it starts with
  // silence. Does not allocate.
  void process(Sample sample, float* out);
  // The same for a sample already in floating point (the playback queue's rate correction).
  void process(std::complex<float> sample, float* out);

  int dec() const { return dec_; }

 private:
  Upconverter(const BandFilter& filter, int rate, int dec, double fc);
  void filter_block();

  int dec_;
  size_t block_;
  fftfilt_cccf_s* filter_;
  Oscillator oscillator_;                      // at the stream rate
  std::vector<std::complex<float>> input_;     // the block being filled: mixed-up samples at
                                               // every dec-th place, zeros between them
  std::vector<std::complex<float>> filtered_;  // its band-pass output at the base rate
  std::vector<float> audio_;                   // the real part of that
  size_t first_ = 0;                           // place in input_ of the block's first sample
  size_t next_ = 0;                            // place of the next sample, in input_ or beyond it
  SpscRing<float> ready_;  // audio made, waiting to be handed out as the samples come in
};

}  // namespace sndtools
