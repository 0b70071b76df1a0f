// Playback signal path: 16-bit samples interpolated to the base rate (FIR interpolators that
// keep the band), mixed up by the centre frequency (an NCO); the real part is the audio.
#pragma once

#include <complex>
#include <vector>

#include "common/sample.h"

struct nco_crcf_s;
struct firinterp_crcf_s;

namespace sndtools {

class Upconverter {
 public:
  // A sample of magnitude 32768 becomes a full-scale tone.
  static constexpr float kScale = 1.0f / 32768.0f;

  // rate: base rate in Hz; dec: interpolation factor, 2..1024; fc: centre frequency in Hz, >= 0.
  Upconverter(int rate, int dec, double fc);
  ~Upconverter();
  Upconverter(const Upconverter&) = delete;
  Upconverter& operator=(const Upconverter&) = delete;

  // Turns one sample into dec real values at the base rate (full scale +-1) in out[0..dec).
  // Does not allocate.
  void process(Sample sample, float* out);

  int dec() const { return dec_; }

 private:
  int dec_;
  nco_crcf_s* nco_;
  firinterp_crcf_s* inner_;            // stream rate to the intermediate rate
  firinterp_crcf_s* outer_ = nullptr;  // to the base rate; absent for one stage
  std::vector<std::complex<float>> inner_block_;
  std::vector<std::complex<float>> outer_block_;
};

}  // namespace sndtools
