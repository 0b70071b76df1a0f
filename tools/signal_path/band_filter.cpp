// The tools' band filter: +-4200/dec Hz passed, stopped from a fifth beyond, as one low-pass.
#include "signal_path/band_filter.h"

#include <algorithm>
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

}  // namespace

BandEdges band_edges(int rate, int dec) {
  double pass = 4200.0 / dec;
  // Stop a fifth beyond the band edge, but never past the point whose image lands on the band
  // after decimation (rate/dec - pass).
  double stop = std::min(1.2 * pass, rate / static_cast<double>(dec) - pass);
  return {pass, stop, 60.0};
}

std::vector<float> band_filter(int rate, int dec) {
  BandEdges edges = band_edges(rate, dec);
  double pass = edges.pass_hz / rate;
  double stop = edges.stop_hz / rate;
  // Kaiser's estimate of the length the transition and the attenuation need, then a little
  // longer until the stop band holds: the estimate is a few taps short now and then.
  double needed = (edges.stop_db - 7.95) / (14.36 * (stop - pass)) + 1;
  auto n = static_cast<unsigned>(needed) | 1u;
  for (;; n += 2 + n / 64 * 2) {
    std::vector<float> taps = kaiser_low_pass(n, pass, stop, edges.stop_db);
    if (holds_stop_band(taps, stop, edges.stop_db)) return taps;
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
