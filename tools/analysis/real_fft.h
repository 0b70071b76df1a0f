// The forward FFT of real values by a complex FFT of half as many points: the even values as
// real parts, the odd ones as imaginary parts, the two halves' spectra parted afterwards.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

#include "analysis/fft.h"

namespace analysis {

class RealFft {
 public:
  // size: real points, even and >= 2 (a power of two is the fastest). The buffers start zeroed.
  explicit RealFft(size_t size);

  size_t size() const { return in_.size(); }
  std::vector<float>& in() { return in_; }
  // Bins 0 .. size / 2 of X_k = sum over n of x_n e^(-j 2 pi k n / size), unnormalised; the
  // others are their complex conjugates.
  const std::vector<std::complex<float>>& out() const { return out_; }

  // Transforms in() into out(); in() is left as it was. With a range, only bins first ..
  // first + count - 1 (within 0 .. size / 2) are worked out, for a caller that looks at a band.
  void run() { run(0, out_.size()); }
  void run(size_t first, size_t count);

 private:
  std::vector<float> in_;
  Fft half_;
  std::vector<std::complex<float>> twiddle_;  // e^(-j 2 pi k / size) / 2j, k < size / 2
  std::vector<std::complex<float>> out_;
};

}  // namespace analysis
