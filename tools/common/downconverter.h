// Capture signal path: real audio at the base rate, mixed down by the centre frequency (an NCO),
// low-pass filtered to the band and decimated (FIR decimators), scaled to 16-bit samples.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

#include "common/sample.h"

struct nco_crcf_s;
struct firdecim_crcf_s;

namespace sndtools {

class Downconverter {
 public:
  // A full-scale tone in the band becomes samples of magnitude 8192: room for the transmit gain
  // of about 2.4 that follows below the clip at 20000.
  static constexpr float kGain = 16384.0f;

  // rate: base rate in Hz; dec: decimation factor, 2..1024; fc: centre frequency in Hz, >= 0.
  Downconverter(int rate, int dec, double fc);
  ~Downconverter();
  Downconverter(const Downconverter&) = delete;
  Downconverter& operator=(const Downconverter&) = delete;

  // Takes n real values at the base rate (full scale +-1) and writes the samples they complete
  // to out, which must have room for (n + dec - 1) / dec of them; returns how many it wrote.
  // Does not allocate.
  size_t process(const float* in, size_t n, Sample* out);

  int dec() const { return dec_; }

 private:
  int dec_;
  nco_crcf_s* nco_;
  firdecim_crcf_s* outer_ = nullptr;  // base rate to the intermediate rate; absent for one stage
  firdecim_crcf_s* inner_;            // to the stream rate
  std::vector<std::complex<float>> outer_block_;  // mixed values waiting for the outer stage
  std::vector<std::complex<float>> inner_block_;  // values waiting for the inner stage
  size_t outer_filled_ = 0;
  size_t inner_filled_ = 0;
};

}  // namespace sndtools
