// The tools' band filter: +-4200/dec Hz passed, stopped from a fifth beyond, in up to two stages.
#include "common/band_filter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "common/liquid.h"

namespace sndtools {
namespace {

// Length of a Kaiser low-pass with the given transition (a fraction of its rate) and attenuation,
// odd (a whole-sample delay) and at least 2 * factor + 1 as the resamplers need. The cost
// estimate for choosing the stages; the equiripple design below comes out shorter still.
unsigned stage_length(double transition, double stop_db, int factor) {
  unsigned length = estimate_req_filter_len(static_cast<float>(std::min(transition, 0.45)),
                                            static_cast<float>(stop_db));
  return std::max(length | 1u, static_cast<unsigned>(2 * factor + 1));
}

// Whether the response of taps stays stop_db below its level at 0 Hz from stop (a fraction of
// the rate) up to half the rate, checked on a fine grid.
bool holds_stop_band(std::vector<float>& taps, double stop, double stop_db) {
  std::complex<float> dc;
  liquid_freqrespf(taps.data(), static_cast<unsigned>(taps.size()), 0.0f, &dc);
  double limit = std::abs(dc) * std::pow(10.0, -stop_db / 20);
  constexpr int kPoints = 512;
  for (int k = 0; k <= kPoints; ++k) {
    std::complex<float> response;
    auto f = static_cast<float>(stop + (0.5 - stop) * k / kPoints);
    liquid_freqrespf(taps.data(), static_cast<unsigned>(taps.size()), f, &response);
    if (std::abs(response) > limit) return false;
  }
  return true;
}

// Kaiser-window low-pass of length n from pass to stop (fractions of the rate).
std::vector<float> kaiser_low_pass(unsigned n, double pass, double stop, double stop_db) {
  std::vector<float> taps(n);
  liquid_firdes_kaiser(n, static_cast<float>((pass + stop) / 2), static_cast<float>(stop_db), 0.0f,
                       taps.data());
  return taps;
}

// Equiripple (Parks-McClellan) low-pass of length n from pass to stop (fractions of the rate);
// the pass band ripples four times as much as the stop band (about 0.03 dB at 60 dB). Empty
// when the design does not converge.
std::vector<float> equiripple_low_pass(unsigned n, double pass, double stop) {
  float bands[4] = {0.0f, static_cast<float>(pass), static_cast<float>(stop), 0.5f};
  float desired[2] = {1.0f, 0.0f};
  float weights[2] = {1.0f, 4.0f};
  liquid_firdespm_wtype shapes[2] = {LIQUID_FIRDESPM_FLATWEIGHT, LIQUID_FIRDESPM_FLATWEIGHT};
  std::vector<float> taps(n);
  if (firdespm_run(n, 2, bands, desired, weights, shapes, LIQUID_FIRDESPM_BANDPASS, taps.data()) !=
      0) {
    taps.clear();
  }
  return taps;
}

// Low-pass from pass to stop Hz at rate Hz of about the shortest odd length (at least
// 2 * factor + 1) that holds the stop band down by stop_db, scaled to a gain of 1 at 0 Hz.
// Equiripple designs are the shortest, but take long to compute beyond some hundred taps;
// longer filters are Kaiser-window designs.
std::vector<float> low_pass(double pass, double stop, double rate, double stop_db, int factor) {
  constexpr unsigned kLongestEquiripple = 161;
  const unsigned shortest = static_cast<unsigned>(2 * factor + 1);
  double p = pass / rate;
  double s = stop / rate;
  // The usual estimate for an equiripple design: (-20 log10 sqrt(dp ds) - 13) / (14.6 df) + 1.
  double ds = std::pow(10.0, -stop_db / 20);
  double estimate = (-20 * std::log10(std::sqrt(4 * ds * ds)) - 13) / (14.6 * (s - p)) + 1;
  std::vector<float> taps;
  if (estimate <= kLongestEquiripple) {
    for (unsigned n = std::max(static_cast<unsigned>(estimate) | 1u, shortest);
         n <= kLongestEquiripple + 40 && taps.empty(); n += 2) {
      taps = equiripple_low_pass(n, p, s);
      if (!taps.empty() && !holds_stop_band(taps, s, stop_db)) taps.clear();
    }
  }
  for (unsigned n = std::max(stage_length(s - p, stop_db, factor), shortest); taps.empty();
       n = (n + n / 10 + 1) | 1u) {
    taps = kaiser_low_pass(n, p, s, stop_db);
    if (!holds_stop_band(taps, s, stop_db)) taps.clear();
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

BandFilter band_filter(int rate, int dec) {
  BandEdges edges = band_edges(rate, dec);
  // Multiply-adds per sample at the base rate for each split; the outer stage must pass up to
  // the stop edge and hold down whatever would fold onto it at the intermediate rate.
  int best_outer = 1;
  double best_cost = std::numeric_limits<double>::max();
  for (int outer = 1; outer < dec; ++outer) {
    if (dec % outer != 0) continue;
    double middle = static_cast<double>(rate) / outer;
    double cost = 0;
    if (outer > 1) {
      if (middle - 2 * edges.stop_hz <= 0) break;
      cost += stage_length((middle - 2 * edges.stop_hz) / rate, edges.stop_db, outer) /
              static_cast<double>(outer);
    }
    cost += stage_length((edges.stop_hz - edges.pass_hz) / middle, edges.stop_db, dec / outer) /
            static_cast<double>(dec);
    if (cost < best_cost) {
      best_cost = cost;
      best_outer = outer;
    }
  }
  BandFilter filter;
  double middle = static_cast<double>(rate) / best_outer;
  filter.outer.factor = best_outer;
  if (best_outer > 1) {
    filter.outer.taps =
        low_pass(edges.stop_hz, middle - edges.stop_hz, rate, edges.stop_db, best_outer);
  }
  filter.inner.factor = dec / best_outer;
  filter.inner.taps =
      low_pass(edges.pass_hz, edges.stop_hz, middle, edges.stop_db, filter.inner.factor);
  return filter;
}

}  // namespace sndtools
