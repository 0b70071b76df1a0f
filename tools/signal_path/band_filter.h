// The band filter of both tools: passes +-4200/dec Hz around the centre (the voice band's
// +-1050 Hz at dec 4, a narrow band's +-1050/factor Hz at dec 4 * factor) and stops beyond, as
// one sharp low-pass at the base rate, shifted to the centre. The converters run it directly, one
// output at a time: its only delay is its own. It is linear phase, except where the voice is
// captured (Downconverter::phase_for): there minimum phase, the same level with a fraction of
// the delay.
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

enum class BandPhase {
  Linear,   // symmetric, odd: the whole band delayed by half its length
  Minimum,  // the band's centre delayed by about a ninth of that, its edges by a third
};

// The low-pass at the base rate for band_edges(rate, dec), gain 1 at 0 Hz: the Kaiser-window
// linear-phase filter as short as its stop band allows, or one with the same level made minimum
// phase (at dec 12 and 11025 Hz its delay is 2.4 ms at the band's centre and 9.3 ms at its
// edges, against 26.7 ms all across). Its stop band reaches to half the base rate, so keeping
// every dec-th value of its output folds nothing onto the band. Beyond 32768 taps (a high base
// rate and a large dec) it is the linear-phase filter either way.
std::vector<float> band_filter(int rate, int dec, BandPhase phase = BandPhase::Linear);

// The delay of taps at the band's centre (0 Hz before the shift), in values at the base rate,
// not necessarily whole: (length - 1) / 2 for the linear-phase filter.
double band_filter_delay(const std::vector<float>& taps);

// The taps turned into a band-pass around centre (a fraction of the rate), times gain:
// taps[k] * gain * e^(j 2 pi centre k). Filtering a signal with them equals mixing it down by
// the centre, low-pass filtering and mixing it back up.
std::vector<std::complex<float>> shifted_taps(const std::vector<float>& taps, double centre,
                                              double gain);

}  // namespace sndtools
