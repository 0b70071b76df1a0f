// Capture signal path: real audio at the base rate, band-pass filtered around the centre
// frequency (the band filter shifted there, by FFT blocks), decimated, mixed down by the centre
// frequency (an NCO at the stream rate) and scaled to 16-bit samples.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

#include "common/oscillator.h"
#include "common/sample.h"
#include "common/spsc_ring.h"

struct fftfilt_cccf_s;

namespace sndtools {

struct BandFilter;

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

  // Takes n real values at the base rate (full scale +-1) and writes one sample for every dec
  // values taken, (n + dec - 1) / dec at most; returns how many it wrote. The samples lag the
  // audio by about one block of the band filter and its delay; they start with zeros. Does not
  // allocate.
  size_t process(const float* in, size_t n, Sample* out);

  int dec() const { return dec_; }

 private:
  Downconverter(const BandFilter& filter, int rate, int dec, double fc);
  void filter_block();

  int dec_;
  size_t block_;
  fftfilt_cccf_s* filter_;
  Oscillator oscillator_;                      // at the stream rate
  std::vector<std::complex<float>> input_;     // the block being filled
  std::vector<std::complex<float>> filtered_;  // its band-pass output at the base rate
  size_t filled_ = 0;                          // values in input_
  size_t counted_ = 0;      // values taken since the last sample was handed out, < dec
  size_t next_ = 0;         // place in the next block of the value the next sample is made of
  SpscRing<Sample> ready_;  // samples made, waiting to be handed out as the audio comes in
};

}  // namespace sndtools
