// The real-input FFT over a complex one of half the size.
#include "analysis/real_fft.h"

#include <algorithm>
#include <numbers>

#include "base/tool_error.h"

namespace analysis {
namespace {

size_t half_size(size_t size) {
  if (size < 2 || size % 2 != 0) throw sndtools::ToolError("a real FFT of an odd number of points");
  return size / 2;
}

}  // namespace

RealFft::RealFft(size_t size) : in_(size), half_(half_size(size)), out_(size / 2 + 1) {
  const size_t half = half_.size();
  twiddle_.resize(half);
  for (size_t k = 0; k < half; ++k) {
    const double w = -2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(size);
    twiddle_[k] = std::complex<float>(std::polar(1.0, w) / std::complex<double>(0, 2));
  }
}

void RealFft::run(size_t first, size_t count) {
  const size_t half = half_.size();
  const size_t end = std::min(out_.size(), first + std::min(count, out_.size()));
  std::vector<std::complex<float>>& z = half_.in();
  for (size_t n = 0; n < half; ++n) z[n] = {in_[2 * n], in_[2 * n + 1]};
  half_.run();
  // Z_k = E_k + j O_k, E and O the spectra of the even and the odd values, each conjugate
  // symmetric: E_k = (Z_k + Z*_(half-k)) / 2, O_k = (Z_k - Z*_(half-k)) / 2j, and
  // X_k = E_k + e^(-j 2 pi k / size) O_k.
  const std::vector<std::complex<float>>& spectrum = half_.out();
  for (size_t k = first; k < std::min(end, half); ++k) {
    const std::complex<float> zk = spectrum[k];
    const std::complex<float> mirror = std::conj(spectrum[k == 0 ? 0 : half - k]);
    out_[k] = 0.5f * (zk + mirror) + twiddle_[k] * (zk - mirror);
  }
  // At k = half, e^(-j pi) = -1: the even values' sum less the odd ones'.
  if (end > half) out_[half] = spectrum[0].real() - spectrum[0].imag();
}

}  // namespace analysis
