// The playback queue's rate correction: liquid-dsp's arbitrary resampler on the complex stream,
// at a ratio within a few hundred ppm of 1, so the stream is played as fast as it comes.
#pragma once

#include <complex>

struct resamp_crcf_s;

namespace sndtools {

class SkewResampler {
 public:
  // Most outputs for one input, at any speed within kMaxSpeed.
  static constexpr unsigned kMaxOutputs = 2;
  static constexpr double kMaxSpeed = 0.01;
  // Filter semi-length in input samples, which is also the delay: 8 keeps the response flat to
  // 0.04 dB up to the band filter's edge (0.38 of the stream rate).
  static constexpr unsigned kDelay = 8;

  SkewResampler();
  ~SkewResampler();
  SkewResampler(const SkewResampler&) = delete;
  SkewResampler& operator=(const SkewResampler&) = delete;

  // How much faster than its nominal rate the stream is taken: 1e-4 takes 10001 inputs for
  // every 10000 outputs. Clamped to +-kMaxSpeed. Does not allocate.
  void set_speed(double speed);
  double speed() const { return speed_; }

  // Takes one input and writes the outputs it completes (0 to kMaxOutputs) to out; returns
  // how many. Does not allocate.
  unsigned process(std::complex<float> in, std::complex<float>* out);

 private:
  resamp_crcf_s* resampler_;
  double speed_ = 0;
};

}  // namespace sndtools
