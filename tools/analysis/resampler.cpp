// The exact-ratio polyphase resampler: one table of Kaiser-windowed sinc coefficients per phase.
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

// Zero crossings of the sinc on each side, and the Kaiser window's beta for about 80 dB of
// stop-band attenuation.
constexpr int kSincZeros = 16;
constexpr double kKaiserBeta = 7.86;
constexpr double kPassFraction = 0.475;  // cutoff, as a fraction of the lower rate

}  // namespace

std::vector<float> resample(const std::vector<float>& x, int fromRate, int toRate) {
  if (fromRate <= 0 || toRate <= 0) {
    throw sndtools::ToolError("resampling needs rates above 0 Hz, not " + std::to_string(fromRate) +
                              " and " + std::to_string(toRate));
  }
  if (fromRate == toRate || x.empty()) return x;
  // In steps of the rate up x fromRate, input sample n lies at n x up and output sample m at
  // m x down; the low-pass prototype h runs at that rate with its cutoff (cycles per step) at
  // kPassFraction of the lower rate and half a length of kSincZeros lobes.
  const int common = std::gcd(fromRate, toRate);
  const int64_t up = toRate / common, down = fromRate / common;
  const double cutoff =
      kPassFraction * std::min(fromRate, toRate) / (static_cast<double>(up) * fromRate);
  const double half = kSincZeros / (2.0 * cutoff);
  const int64_t reach = static_cast<int64_t>(std::ceil(half / static_cast<double>(up)));
  const int64_t taps = 2 * reach + 1;

  // Table, for each phase p (output position minus the input sample just before it), of the
  // coefficients of input samples n0 - reach .. n0 + reach, scaled by `up` for unit gain.
  std::vector<float> table(static_cast<size_t>(up * taps));
  for (int64_t p = 0; p < up; ++p) {
    for (int64_t i = 0; i < taps; ++i) {
      const double j = static_cast<double>(p + (reach - i) * up);  // offset, steps
      double h = 0.0;
      if (std::fabs(j) < half) {
        const double arg = 2.0 * cutoff * j;
        const double sinc =
            arg == 0.0 ? 1.0 : std::sin(std::numbers::pi * arg) / (std::numbers::pi * arg);
        h = 2.0 * cutoff * up * sinc * kaiserWindow(j / half, kKaiserBeta);
      }
      table[static_cast<size_t>(p * taps + i)] = static_cast<float>(h);
    }
  }

  const int64_t n = static_cast<int64_t>(x.size());
  const int64_t outSize = (n * up + down - 1) / down;
  std::vector<float> y(static_cast<size_t>(outSize));
  for (int64_t m = 0; m < outSize; ++m) {
    const int64_t position = m * down;
    const int64_t n0 = position / up;
    const float* c = &table[static_cast<size_t>((position - n0 * up) * taps)];
    const int64_t first = n0 - reach;
    double sum = 0.0;
    if (first >= 0 && first + taps <= n) {
      // Four independent partial sums, which the compiler can keep in one vector register.
      const float* v = &x[static_cast<size_t>(first)];
      float part[4] = {0.0f, 0.0f, 0.0f, 0.0f};
      int64_t i = 0;
      for (; i + 4 <= taps; i += 4) {
        for (int j = 0; j < 4; ++j) part[j] += c[i + j] * v[i + j];
      }
      for (; i < taps; ++i) part[0] += c[i] * v[i];
      sum = static_cast<double>(part[0]) + part[1] + part[2] + part[3];
    } else {
      for (int64_t i = std::max(int64_t{0}, -first); i < taps && first + i < n; ++i) {
        sum += static_cast<double>(c[i]) * x[static_cast<size_t>(first + i)];
      }
    }
    y[static_cast<size_t>(m)] = static_cast<float>(sum);
  }
  return y;
}

}  // namespace analysis
