// The tools' band filter: +-4200/dec Hz passed, stopped from a fifth beyond, as one low-pass,
// linear or minimum phase.
#include "signal_path/band_filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "analysis/fft.h"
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

// Longest filter made minimum phase: its design takes three FFTs of 16 points a tap or more
// (a few milliseconds at the tools' usual rates), and the linear-phase filter beyond, at a high
// base rate and a large dec, already takes more than its delay is worth saving.
constexpr size_t kLongestMinimumPhase = 32768;

// The minimum-phase filter with the level of taps (odd, symmetric) and as many taps, gain 1 at
// 0 Hz, by the cepstral method: the log level's cepstrum, folded onto its causal half, is the
// cepstrum of the filter with that level whose zeros all lie inside the unit circle. The level
// is floored 100 dB down, well below the stop band, so that the logarithm of the stop band's
// zeros stays finite; 16 points or more a tap keep the cepstrum's aliasing below that floor.
// The result's energy comes early, so cutting it to the prototype's length loses nothing the
// stop band would show (holds_stop_band checks it anyway).
std::vector<float> minimum_phase(const std::vector<float>& taps) {
  size_t size = 1024;
  while (size < 16 * taps.size()) size *= 2;
  analysis::Fft forward(size, analysis::Fft::Direction::Forward);
  analysis::Fft backward(size, analysis::Fft::Direction::Backward);

  std::copy(taps.begin(), taps.end(), forward.in().begin());
  forward.run();
  const float floor = std::abs(forward.out()[0]) * 1e-5f;
  for (size_t k = 0; k < size; ++k) {
    backward.in()[k] = std::log(std::max(std::abs(forward.out()[k]), floor));
  }
  backward.run();  // the real cepstrum, times size

  // Folded: the causal half doubled, the rest dropped; and the 1 / size of the inverse.
  const float scale = 1.0f / static_cast<float>(size);
  std::fill(forward.in().begin(), forward.in().end(), std::complex<float>{});
  forward.in()[0] = backward.out()[0].real() * scale;
  for (size_t k = 1; k < size / 2; ++k) forward.in()[k] = 2 * backward.out()[k].real() * scale;
  forward.in()[size / 2] = backward.out()[size / 2].real() * scale;
  forward.run();  // the log spectrum of the minimum-phase filter

  for (size_t k = 0; k < size; ++k) backward.in()[k] = std::exp(forward.out()[k]);
  backward.run();
  std::vector<float> result(taps.size());
  for (size_t k = 0; k < result.size(); ++k) result[k] = backward.out()[k].real();
  float sum = std::accumulate(result.begin(), result.end(), 0.0f);
  for (float& tap : result) tap /= sum;
  return result;
}

}  // namespace

BandEdges band_edges(int rate, int dec) {
  double pass = 4200.0 / dec;
  // Stop a fifth beyond the band edge, but never past the point whose image lands on the band
  // after decimation (rate/dec - pass).
  double stop = std::min(1.2 * pass, rate / static_cast<double>(dec) - pass);
  return {pass, stop, 60.0};
}

std::vector<float> band_filter(int rate, int dec, BandPhase phase) {
  BandEdges edges = band_edges(rate, dec);
  double pass = edges.pass_hz / rate;
  double stop = edges.stop_hz / rate;
  // Kaiser's estimate of the length the transition and the attenuation need, then a little
  // longer until the stop band holds: the estimate is a few taps short now and then.
  double needed = (edges.stop_db - 7.95) / (14.36 * (stop - pass)) + 1;
  auto n = static_cast<unsigned>(needed) | 1u;
  for (;; n += 2 + n / 64 * 2) {
    std::vector<float> taps = kaiser_low_pass(n, pass, stop, edges.stop_db);
    if (!holds_stop_band(taps, stop, edges.stop_db)) continue;
    if (phase == BandPhase::Linear || n > kLongestMinimumPhase) return taps;
    std::vector<float> minimum = minimum_phase(taps);
    if (holds_stop_band(minimum, stop, edges.stop_db)) return minimum;
  }
}

double band_filter_delay(const std::vector<float>& taps) {
  // The group delay at 0 Hz: the taps' centre of mass.
  double sum = 0;
  double moment = 0;
  for (size_t k = 0; k < taps.size(); ++k) {
    sum += taps[k];
    moment += static_cast<double>(k) * taps[k];
  }
  return moment / sum;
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
