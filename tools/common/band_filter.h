// The band filter of both tools' resamplers: passes +-4200/dec Hz around the centre (the voice
// band's +-1050 Hz at dec 4, a narrow band's +-1050/factor Hz at dec 4 * factor) and stops beyond,
// in up to two stages: a loose outer one at the base rate, a sharp inner one at the lower rate.
#pragma once

#include <vector>

namespace sndtools {

struct BandEdges {
  double pass_hz;  // highest offset from the centre passed at full level, Hz
  double stop_hz;  // lowest offset attenuated by at least stop_db, Hz
  double stop_db;  // stop-band attenuation, dB
};

// rate: base rate in Hz (11025..192000); dec: decimation factor (2..1024).
BandEdges band_edges(int rate, int dec);

struct FilterStage {
  int factor = 1;           // rate change of the stage, >= 1 (1: no stage)
  std::vector<float> taps;  // equiripple low-pass at the stage's higher rate, gain 1 at 0 Hz
};

struct BandFilter {
  FilterStage outer;  // base rate <-> base rate / outer.factor
  FilterStage inner;  // that rate <-> the stream rate; outer.factor * inner.factor == dec
};

// The cheapest split of dec into the two stages (outer.factor 1 when one stage is cheapest).
BandFilter band_filter(int rate, int dec);

}  // namespace sndtools
