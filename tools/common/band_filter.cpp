// Low-pass prototype of the tools' band: +-4200/dec Hz passed, stopped from a fifth beyond.
#include "common/band_filter.h"

#include <liquid/liquid.h>
#include <complex>

#include <algorithm>
#include <numeric>

namespace sndtools {

BandEdges band_edges(int rate, int dec) {
  double pass = 4200.0 / dec;
  // Stop a fifth beyond the band edge, but never past the point whose image lands on the band
  // after decimation (rate/dec - pass).
  double stop = std::min(1.2 * pass, rate / static_cast<double>(dec) - pass);
  return {pass, stop, 60.0};
}

std::vector<float> band_filter_taps(int rate, int dec) {
  BandEdges edges = band_edges(rate, dec);
  auto transition = static_cast<float>((edges.stop_hz - edges.pass_hz) / rate);
  auto cutoff = static_cast<float>((edges.pass_hz + edges.stop_hz) / 2 / rate);
  auto stop_db = static_cast<float>(edges.stop_db);
  unsigned length = estimate_req_filter_len(transition, stop_db);
  length = std::max(length | 1u, static_cast<unsigned>(2 * dec + 1));  // odd: whole-sample delay
  std::vector<float> taps(length);
  liquid_firdes_kaiser(length, cutoff, stop_db, 0.0f, taps.data());
  float sum = std::accumulate(taps.begin(), taps.end(), 0.0f);
  for (float& tap : taps) tap /= sum;
  return taps;
}

}  // namespace sndtools
