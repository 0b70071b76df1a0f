// The analytic signal by a Kaiser-windowed ideal analytic filter, run by overlap-save fast
// convolution over the FFT.
#include "analysis/analytic_signal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "analysis/fft.h"
#include "analysis/kaiser_window.h"

namespace analysis {
namespace {

using Complex = std::complex<float>;
using ComplexD = std::complex<double>;

// The window's beta: sidelobes near -80 dB.
constexpr double kBeta = 8.0;

// Half the length of the analytic filter, in samples: 1/16 s, whatever the rate, so that its
// transitions around 0 Hz and rate/2 stay within about 30 Hz of them.
size_t analyticHalfLength(int rate) {
  return static_cast<size_t>(std::ceil(rate / 16.0));
}

// The ideal analytic filter (gain 2 over 0..rate/2, 0 over the negative frequencies) at t
// samples: sin(pi t)/(pi t) + j (1 - cos(pi t))/(pi t), the latter as 2 sin^2(pi t/2)/(pi t) to
// stay exact near t = 0. At whole t it is 1 at 0 and 2/(pi t) j at odd t: the delta and the
// discrete Hilbert transformer.
ComplexD idealAnalytic(double t) {
  if (std::fabs(t) < 1e-12) return 1.0;
  const double pt = std::numbers::pi * t, s = std::sin(pt / 2.0);
  return ComplexD(std::sin(pt) / pt, 2.0 * s * s / pt);
}

}  // namespace

// For a delay d the filter is h[m] = w(t) a(t), t = m - half - d, m = 0..taps-1: the ideal
// analytic filter a under a Kaiser window w of half-width `half` centred on the delay, so its
// fraction of a sample is built in and its whole samples are leading zeros. Its output
// v[j] = sum_m h[m] x[j - m] is z(j - half - d), so the signal delayed is z_d[k] = v[k + half]
// for every delay alike. The filters run by fast convolution (overlap-save).
std::vector<std::vector<Complex>> analyticSignals(const std::vector<float>& x, int rate,
                                                  const std::vector<double>& delays) {
  const size_t n = x.size();
  std::vector<std::vector<Complex>> z(delays.size(), std::vector<Complex>(n));
  if (n == 0 || delays.empty()) return z;

  const size_t half = analyticHalfLength(rate);
  const double longest = *std::max_element(delays.begin(), delays.end());
  const size_t taps = 2 * half + 2 + static_cast<size_t>(longest);
  size_t size = 1;  // FFT size, several filter lengths so that most of each block is output
  while (size < 8 * taps) size *= 2;
  const size_t step = size - (taps - 1);  // outputs per block

  Fft forward(size, Fft::Direction::Forward), inverse(size, Fft::Direction::Backward);
  std::vector<Complex>& in = forward.in();
  std::vector<Complex>& product = inverse.in();

  // The filters' spectra, each with the inverse transform's 1/size folded in.
  std::vector<std::vector<Complex>> responses;
  for (double delay : delays) {
    std::fill(in.begin(), in.end(), 0.0f);
    for (size_t m = 0; m < taps; ++m) {
      const double t = static_cast<double>(m) - static_cast<double>(half) - delay;
      const double r = t / static_cast<double>(half);
      if (std::fabs(r) > 1.0) continue;
      in[m] = Complex(kaiserWindow(r, kBeta) * idealAnalytic(t) / static_cast<double>(size));
    }
    forward.run();
    responses.push_back(forward.out());
  }

  // Blocks of `step` outputs z[k0..], that is v[k0 + half..], from x[k0 + half - (taps - 1)..],
  // zero outside the signal.
  const auto length = static_cast<std::ptrdiff_t>(n);
  for (size_t k0 = 0; k0 < n; k0 += step) {
    const std::ptrdiff_t from =
        static_cast<std::ptrdiff_t>(k0 + half) - static_cast<std::ptrdiff_t>(taps - 1);
    for (size_t i = 0; i < size; ++i) {
      const std::ptrdiff_t j = from + static_cast<std::ptrdiff_t>(i);
      in[i] = j >= 0 && j < length ? Complex(x[static_cast<size_t>(j)], 0.0f) : 0.0f;
    }
    forward.run();
    const std::vector<Complex>& spectrum = forward.out();
    for (size_t d = 0; d < delays.size(); ++d) {
      for (size_t k = 0; k < size; ++k) product[k] = spectrum[k] * responses[d][k];
      inverse.run();
      std::copy_n(inverse.out().begin() + static_cast<std::ptrdiff_t>(taps - 1),
                  std::min(step, n - k0), z[d].begin() + static_cast<std::ptrdiff_t>(k0));
    }
  }

  // Undelayed, the real part is the input itself rather than the filter's close copy of it.
  for (size_t d = 0; d < delays.size(); ++d) {
    if (delays[d] != 0.0) continue;
    for (size_t k = 0; k < n; ++k) z[d][k].real(x[k]);
  }
  return z;
}

std::vector<Complex> analyticSignal(const std::vector<float>& x, int rate, double delaySamples) {
  return analyticSignals(x, rate, {delaySamples}).front();
}

}  // namespace analysis
