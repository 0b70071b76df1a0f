// Low-pass prototype shared by the capture decimator and the playback interpolator. It passes
// +-4200/dec Hz around the centre and stops beyond, so that the voice band keeps to +-1050 Hz
// at dec 4 and a narrow band to +-1050/factor Hz at dec 4 * factor.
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

// Kaiser-window taps for the band at the base rate, scaled to a gain of 1 at 0 Hz.
std::vector<float> band_filter_taps(int rate, int dec);

}  // namespace sndtools
