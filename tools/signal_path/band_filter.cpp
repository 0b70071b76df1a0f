// The tools' band filter: +-4200/dec Hz passed, stopped from a fifth beyond, as one low-pass.
#include "signal_path/band_filter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <numeric>

#include "signal_path/liquid.h"

namespace sndtools {
namespace {

// Whether the response of taps stays stop_db below its level at 0 Hz from stop (a fraction of
// the rate) up to half the rate, checked on an FFT grid of 8 points or more per tap, finer
// than the ripples of the stop band.
bool holds_stop_band(const std::vector<float>& taps, double stop, double stop_db) {
  unsigned size = 1024;
  while (size < 8 * taps.size()) size *= 2;
  std::vector<std::complex<float>> x(size);
  std::vector<std::complex<float>> response(size);
  std::copy(taps.begin(), taps.end(), x.begin());
  fft_run(size, x.data(), response.data(), LIQUID_FFT_FORWARD, 0);
  double limit = std::abs(response[0]) * std::pow(10.0, -stop_db / 20);
  for (auto k = static_cast<unsigned>(std::ceil(stop * size)); k <= size / 2; ++k) {
    if (std::abs(response[k]) > limit) return false;
  }
  return true;
}

// Kaiser-window low-pass of length n from pass to stop (fractions of the rate), gain 1 at 0 Hz:
// the ideal low-pass to the middle of the transition, windowed. Symmetric, so only half of it
// is computed: liquid-dsp's Bessel function takes microseconds (and liquid_firdes_kaiser,
// which computes the same, some more still).
std::vector<float> kaiser_low_pass(unsigned n, double pass, double stop, double stop_db) {
  const double cutoff = (pass + stop) / 2;
  const float beta = kaiser_beta_As(static_cast<float>(stop_db));
  std::vector<float> taps(n);
  for (unsigned k = 0; k <= (n - 1) / 2; ++k) {
    double t = k - (n - 1) / 2.0;
    taps[k] = sincf(static_cast<float>(2 * cutoff * t)) * liquid_kaiser(k, n, beta);
    taps[n - 1 - k] = taps[k];
  }
  float sum = std::accumulate(taps.begin(), taps.end(), 0.0f);
  for (float& tap : taps) tap /= sum;
  return taps;
}

// The smallest block of at least n values whose FFT (twice its size) is fast: 2^k, 3 * 2^k or
// 5 * 2^k values. The block is also the signal path's delay, so it should not be much longer
// than the filter.
size_t fft_block(size_t n) {
  size_t best = std::bit_ceil(std::max<size_t>(n, 16));
  for (size_t odd : {3u, 5u}) {
    size_t block = odd * 16;
    while (block < n) block *= 2;
    best = std::min(best, block);
  }
  return best;
}

}  // namespace

BandEdges band_edges(int rate, int dec) {
  double pass = 4200.0 / dec;
  // Stop a fifth beyond the band edge, but never past the point whose image lands on the band
  // after decimation (rate/dec - pass).
  double stop = std::min(1.2 * pass, rate / static_cast<double>(dec) - pass);
  return {pass, stop, 60.0};
}

BandFilter band_filter(int rate, int dec) {
  BandEdges edges = band_edges(rate, dec);
  double pass = edges.pass_hz / rate;
  double stop = edges.stop_hz / rate;
  // Kaiser's estimate of the length the transition and the attenuation need. The convolution
  // by FFT blocks costs about the same for any length up to the block plus one, so the filter
  // takes all of it: a little more than asked for, for free.
  double needed = (edges.stop_db - 7.95) / (14.36 * (stop - pass)) + 1;
  BandFilter filter;
  filter.block = fft_block(std::max(static_cast<size_t>(needed), static_cast<size_t>(dec)));
  for (;; filter.block = fft_block(filter.block + 1)) {
    filter.taps =
        kaiser_low_pass(static_cast<unsigned>(filter.block + 1), pass, stop, edges.stop_db);
    if (holds_stop_band(filter.taps, stop, edges.stop_db)) return filter;
  }
}

std::vector<std::complex<float>> shifted_taps(const std::vector<float>& taps, double centre,
                                              double gain) {
  std::vector<std::complex<float>> shifted(taps.size());
  for (size_t k = 0; k < taps.size(); ++k) {
    double turns = centre * static_cast<double>(k);
    turns -= std::floor(turns);
    std::complex<double> value = gain * taps[k] * std::polar(1.0, 2 * std::numbers::pi * turns);
    shifted[k] = std::complex<float>(value);
  }
  return shifted;
}

}  // namespace sndtools
