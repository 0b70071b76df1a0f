// The band filter of both tools: passes +-4200/dec Hz around the centre (the voice band's
// +-1050 Hz at dec 4, a narrow band's +-1050/factor Hz at dec 4 * factor) and stops beyond, as
// one sharp linear-phase low-pass at the base rate, shifted to the centre. The converters run it
// directly, one output at a time: its only delay is its own, half its length.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace sndtools {

struct BandEdges {
  double pass_hz;  // highest offset from the centre passed at full level, Hz
  double stop_hz;  // lowest offset attenuated by at least stop_db, Hz
  double stop_db;  // stop-band attenuation, dB
};

// rate: base rate in Hz (11025..192000); dec: decimation factor (2..1024).
BandEdges band_edges(int rate, int dec);

// The low-pass at the base rate for band_edges(rate, dec), gain 1 at 0 Hz, as short as its
// stop band allows (odd, so that its delay is a whole number of values). Its stop band reaches
// to half the base rate, so keeping every dec-th value of its output folds nothing onto the
// band.
std::vector<float> band_filter(int rate, int dec);

// The taps turned into a band-pass around centre (a fraction of the rate), times gain:
// taps[k] * gain * e^(j 2 pi centre k). Filtering a signal with them equals mixing it down by
// the centre, low-pass filtering and mixing it back up.
std::vector<std::complex<float>> shifted_taps(const std::vector<float>& taps, double centre,
                                              double gain);

}  // namespace sndtools
