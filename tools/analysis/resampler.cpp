// The exact-ratio resampler of Octave's signal package, computed polyphase: one table of the
// windowed sinc's taps for each phase of the output position against the input grid.
#include "analysis/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <numeric>
#include <string>

#include "analysis/kaiser_window.h"
#include "base/tool_error.h"

namespace analysis {
namespace {

// Octave's design: 60 dB of rejection (10^-3), the Kaiser window's length and beta from the
// empirical formulas for it (Oppenheim and Schafer, eqs. 7.62 and 7.63), the transition band
// a tenth of the cutoff wide.
constexpr double kRejectionDb = 60.0;
constexpr double kKaiserBeta = 0.1102 * (kRejectionDb - 8.7);
constexpr double kRollOffDivisor = 10.0;

}  // namespace

std::vector<float> resample(const std::vector<float>& x, int fromRate, int toRate) {
  if (fromRate <= 0 || toRate <= 0) {
    throw sndtools::ToolError("resampling needs rates above 0 Hz, not " + std::to_string(fromRate) +
                              " and " + std::to_string(toRate));
  }
  if (fromRate == toRate || x.empty()) return x;
  // In steps of the rate p x fromRate, input sample n lies at n p and output sample m at m q;
  // the prototype h spans -half .. half steps.
  const int common = std::gcd(fromRate, toRate);
  const int64_t p = toRate / common, q = fromRate / common;
  const double cutoff = 1.0 / (2.0 * static_cast<double>(std::max(p, q)));
  // Octave's own expression, so that rounding up meets the same half length.
  const double rollOff = cutoff / kRollOffDivisor;
  const int64_t half = static_cast<int64_t>(std::ceil((kRejectionDb - 8.0) / (28.714 * rollOff)));
  const auto prototype = [&](int64_t t) {
    if (t < -half || t > half) return 0.0;
    const double arg = 2.0 * cutoff * static_cast<double>(t);
    const double sinc = t == 0 ? 1.0 : std::sin(std::numbers::pi * arg) / (std::numbers::pi * arg);
    return 2.0 * static_cast<double>(p) * cutoff * sinc *
           kaiserWindow(static_cast<double>(t) / static_cast<double>(half), kKaiserBeta);
  };

  // For phase r = m q mod p, the output sits r steps after input sample n0 = (m q - r) / p, and
  // input sample n0 + j weighs h(r - j p): taps j = -reach .. reach cover every |t| <= half, as
  // 0 <= r < p.
  const int64_t reach = (half + p - 1) / p;
  const int64_t taps = 2 * reach + 1;
  std::vector<double> table(static_cast<size_t>(p * taps));
  for (int64_t r = 0; r < p; ++r) {
    for (int64_t i = 0; i < taps; ++i) {
      table[static_cast<size_t>(r * taps + i)] = prototype(r - (i - reach) * p);
    }
  }

  const int64_t n = static_cast<int64_t>(x.size());
  const int64_t outSize = (n * p + q - 1) / q;
  std::vector<float> y(static_cast<size_t>(outSize));
  for (int64_t m = 0; m < outSize; ++m) {
    const int64_t position = m * q;
    const int64_t n0 = position / p;
    const double* c = &table[static_cast<size_t>((position - n0 * p) * taps)];
    const int64_t first = n0 - reach;
    const int64_t from = std::max(int64_t{0}, -first), to = std::min(taps, n - first);
    double sum = 0.0;
    for (int64_t i = from; i < to; ++i) sum += c[i] * x[static_cast<size_t>(first + i)];
    y[static_cast<size_t>(m)] = static_cast<float>(sum);
  }
  return y;
}

}  // namespace analysis
