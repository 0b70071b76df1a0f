// How far a received narrow band sits from its centre: the long-term power spectrum of the
// audio at the base rate, around the centre, and the two edges of the transmitter's band filter
// found in it (a weak band's by fitting the filter's whole band at once). Only a step at both
// edges, a band's width apart and clear of the spectrum's scatter, gives an estimate: noise alone,
// a carrier or a steady tone give none.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "analysis/real_fft.h"

namespace sndtools {

class BandOffsetEstimator {
 public:
  // The largest offset looked for, either way, in Hz.
  static constexpr double kMaxOffsetHz = 200.0;
  // The long-term spectrum forgets with this time constant, in seconds: a band that moves
  // (a drifting receiver) is followed with about this lag, and a pause in speech of several
  // times as long fades the edges into the noise, when the estimate ends.
  static constexpr double kMemorySeconds = 3.0;
  // The least step, in dB, between the level inside and outside the band at each edge.
  static constexpr double kMinStepDb = 4.0;
  // and how many times the step must exceed the change of level within those windows.
  static constexpr double kStepOverSlope = 2.0;
  // A candidate whose edges fail that test is given a second look where their crossings place
  // the band only if it lies past the band on a side whose outside level is this much, in dB,
  // below the other side's: beyond a receiver's filter edge.
  static constexpr double kFilterEdgeDb = 1.2;
  // Without such a step, a weak band: each edge's step at least kWeakStepDb and kStepOverSpread
  // times the scatter of a step measured on the spectrum itself (besides kStepOverSlope).
  static constexpr double kWeakStepDb = 1.5;
  static constexpr double kStepOverSpread = 4.0;
  // Without a weak band either, a band seen by one edge alone, the voice too weak at the other
  // to step there (a telephone-band voice at a low signal to noise ratio: its band's upper
  // half sinks into the noise): that edge stepping kOneEdgeStepDb or more and kStepOverSpread
  // times the scatter, the noise beside it flat, no lone peak's skirt (the levels either side
  // of the highest inside it alike), and the noise beyond both edges at one level (a
  // receiver's filter edge has more noise on one side than the other).
  static constexpr double kOneEdgeStepDb = 6.0;
  // No estimate before the spectrum holds this many seconds: the first syllables alone leave
  // too ragged a spectrum to place the edges.
  static constexpr double kFirstSeconds = 1.5;

  // rate: base rate in Hz (11025..192000); dec: the capture's decimation, 2..1024, which
  // fixes the narrow band's width as the band filter of the transmitting tool has it
  // (band_edges(rate, dec)); fc: the narrow band's centre in Hz, > 0.
  BandOffsetEstimator(int rate, int dec, double fc);
  // The same with the band filter's taps given: band_filter(rate, dec), as the capture's
  // Downconverter already has them (their design takes longer than the rest of the start).
  BandOffsetEstimator(int rate, int dec, double fc, const std::vector<float>& taps);

  // Takes n real values at the base rate (full scale +-1). Returns true when a new estimate
  // was made (a few times a second, once an analysis frame is full).
  bool take(const float* in, size_t n);

  // The band's offset from the centre in Hz (positive: the band sits higher), as of the last
  // analysis frame; nullopt while the spectrum shows no band.
  std::optional<double> estimate() const { return estimate_; }

  // Whether the last estimate came from a weak band, placed less surely (within some 10 Hz).
  bool weak() const { return weak_; }

  // Seconds of audio taken.
  double seconds() const { return static_cast<double>(taken_) / rate_; }

 private:
  // The median levels in dB inside and outside the band beside one of its edges.
  struct EdgeLevels {
    double in = 0, out = 0;
    double step() const { return in - out; }
  };
  // Those beside the low and the high edge of a band offset_hz from the centre.
  EdgeLevels low_levels(double offset_hz) const;
  EdgeLevels high_levels(double offset_hz) const;
  // The same for candidate offset number index (offset_hz, in steps of two bins from
  // -kMaxOffsetHz), each measured once per analysis: the searches for a clear band, a weak one
  // and a band seen by one edge look at the same candidates.
  EdgeLevels candidate_low(size_t index, double offset_hz) const;
  EdgeLevels candidate_high(size_t index, double offset_hz) const;
  // Whether each edge steps by kStepOverSlope times more than the level changes beside it.
  bool steps_over_slope(double offset_hz, EdgeLevels low, EdgeLevels high) const;
  // The candidate offset, in steps of two bins over +-kMaxOffsetHz, whose edges score best,
  // each edge stepping by min_step_db or more: by the weaker edge's step when weaker_decides,
  // else by the two steps together. Its score is below min_step_db when none qualifies.
  struct Candidate {
    double offset_hz = 0;
    double score = -1e9;
    EdgeLevels low, high;
  };
  Candidate best_candidate(double min_step_db, bool weaker_decides) const;
  void analyse();
  // Places a band whose edges step by kMinStepDb or more; false if there is none, or if its
  // edges' crossings are not found (then it is placed as a weak band).
  bool clear_band();
  // Places a weak band by fitting the transmitter's whole band to the spectrum.
  void weak_band();
  // Places a band seen by one edge alone by the same fit.
  void one_edge();
  // How much higher the level is over the upper half of [from_hz, from_hz + window_hz_) than
  // over its lower half, in dB.
  double tilt_db(double from_hz) const;
  // The bins of db_ whose frequencies lie in [from, to) Hz, by their indices: [first, second).
  std::pair<size_t, size_t> bins(double from_hz, double to_hz) const;
  // The median level in dB of the long-term spectrum over [from, to) Hz.
  double median_db(double from_hz, double to_hz) const;
  // The same over bins [begin, end), begin < end: the level at place (end - begin) / 2 of the
  // window's levels in order, taken from the sorted window of sorted_ that differs least from
  // it, brought to it by inserting and removing the bins that differ.
  double median_of(size_t begin, size_t end) const;
  // The variance in dB^2 of median_db(from_hz, to_hz) over the scatter of the spectrum's
  // levels there (uses scratch_).
  double spread_db(double from_hz, double to_hz) const;
  // The transmitter's band filter's power gain at a distance from the band's centre, in Hz.
  double gain(double from_centre_hz) const;
  // The offset, within reach Hz of around, at which the transmitter's band fits the spectrum
  // best (uses scratch_).
  double fit_band(double around, double reach) const;
  // The level in dB at a frequency, interpolated between bins.
  double level_db(double hz) const;
  // Where, between from_hz and to_hz, the level first crosses the given one (searched from
  // from_hz on); nullopt if it does not.
  std::optional<double> crossing(double from_hz, double to_hz, double level) const;
  // How far from the centre, in Hz, the transmitter's skirt falls depth_db (< 0) below the band.
  double skirt_point(double depth_db) const;

  int rate_;
  double fc_;
  double pass_hz_;                  // the top of the band filter's pass band from the centre, Hz
  double edge_hz_;                  // the middle of its skirt from the centre, Hz
  double skirt_step_hz_;            // between the points of skirt_db_, Hz
  std::vector<double> skirt_db_;    // the band filter's level from pass_hz_ outwards, dB
  std::vector<double> skirt_gain_;  // the same as power gains
  double gap_hz_;             // from an edge to the windows that measure the level beside it, Hz
  double window_hz_;          // the width of those windows, Hz
  analysis::RealFft fft_;     // of the real frame: half the work of a complex one
  std::vector<float> shape_;  // the analysis window (Hann)
  std::vector<float> frame_;  // the last fft size values, oldest first
  size_t filled_ = 0;         // values in frame_ since the last analysis (hop: half the size)
  size_t first_bin_;          // the spectrum kept covers bins first_bin_ .. + spectrum_.size()
  std::vector<double> spectrum_;  // long-term power per bin
  std::vector<double> db_;        // its levels in dB, for each analysis
  double weight_ = 0;             // the spectrum's total weight, so that it starts unbiased
  double forget_;                 // the weight an analysis frame keeps of the older ones
  size_t taken_ = 0;
  std::optional<double> estimate_;
  bool weak_ = false;
  mutable std::vector<double> scratch_;
  // The candidates' levels of this analysis, and which of them are measured yet.
  mutable std::vector<EdgeLevels> candidate_low_, candidate_high_;
  mutable std::vector<char> have_low_, have_high_;
  // The levels of a few windows of this analysis's db_, each in order: the candidates step
  // two bins, their windows are many bins wide, so each window's median is found from the
  // last one of its kind by a few insertions and removals instead of a selection over all its
  // bins. Left unused (the selection instead) when db_ holds a level that is not a number.
  struct SortedWindow {
    size_t begin = 0, end = 0;  // the bins held, [begin, end); none when equal
    size_t used = 0;            // when last used, for the least recently used to be reused
    std::vector<double> levels;
  };
  static constexpr size_t kSortedWindows = 8;
  mutable SortedWindow sorted_[kSortedWindows];
  mutable size_t uses_ = 0;
  bool ordered_ = true;  // whether db_'s levels can be put in order (none is NaN)
};

}  // namespace sndtools
