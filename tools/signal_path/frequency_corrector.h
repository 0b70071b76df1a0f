// Automatic frequency correction of a received narrow band: the band's offset estimated from
// the audio itself (band_offset_estimator.h), confirmed, and followed by shifting the capture's
// band filter and mix-down (Downconverter::set_shift) slowly and phase-continuously. Without an
// estimate (noise, a pause, a carrier or a tone) the shift holds where it is.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "signal_path/band_offset_estimator.h"
#include "signal_path/downconverter.h"

namespace sndtools {

class FrequencyCorrector {
 public:
  // An estimate is taken once kConfirmations in a row agree within kAgreeHz; the band is then
  // followed to their mean, but only once that lies more than kHoldHz from where it is
  // followed now (at first the centre): the estimate's own wander never moves a band that
  // stays put, and a tuned band is not moved at all. Before the first lock, analysis frames
  // without an estimate break no run, so long as the run spans at most kConfirmSeconds: a weak
  // voice's band shows in its louder syllables alone, in runs of a few frames, and would
  // otherwise be locked only after many seconds. Once locked, the run must be unbroken: as a
  // pause fades the band's edges into the noise, its last estimates stray, a few at a time.
  static constexpr size_t kConfirmations = 5;
  static constexpr double kConfirmSeconds = 2.5;
  static constexpr double kAgreeHz = 4.0;
  static constexpr double kHoldHz = 4.0;
  // The same for the estimates of a weak band (BandOffsetEstimator::weak), whose placement
  // strays further with the voice's own spectrum at its edges.
  static constexpr double kWeakAgreeHz = 8.0;
  static constexpr double kWeakHoldHz = 12.0;
  // The shift approaches its aim with this time constant, in seconds, and no faster than
  // kMaxSlewHz per second.
  static constexpr double kSettleSeconds = 0.7;
  static constexpr double kMaxSlewHz = 100.0;

  // rate, dec, fc: as for the Downconverter this corrector steers.
  FrequencyCorrector(int rate, int dec, double fc);
  // For down, with its band filter's taps rather than a second design of them.
  explicit FrequencyCorrector(const Downconverter& down);

  // As down.process(in, n, out), with the band followed: in pieces of 10 ms or less, each
  // analysed and then converted at the shift the corrector has reached. Does not allocate.
  size_t process(Downconverter& down, const float* in, size_t n, Sample* out);

  // Whether an estimate has been taken yet.
  bool locked() const { return locked_; }
  // Where the band is followed to, in Hz from the centre (positive: the band sits higher).
  double aim_hz() const { return aim_hz_; }
  // The shift applied now, in Hz, on its way to aim_hz().
  double shift_hz() const { return shift_hz_; }
  // The last analysis frame's estimate, nullopt when it showed no band.
  std::optional<double> estimate() const { return estimator_.estimate(); }
  // Seconds of audio taken.
  double seconds() const { return estimator_.seconds(); }

 private:
  // rate, dec, fc as above; taps: band_filter(rate, dec).
  FrequencyCorrector(int rate, int dec, double fc, const std::vector<float>& taps);
  void confirm(std::optional<double> estimate);

  BandOffsetEstimator estimator_;
  size_t piece_;                           // values per piece
  double piece_seconds_;                   // the time one piece covers
  double recent_[kConfirmations] = {};     // the last estimates, newest first
  double recent_at_[kConfirmations] = {};  // the seconds of audio taken when each was made
  size_t agreeing_ = 0;                    // estimates in recent_ of the run, up to kConfirmations
  bool locked_ = false;
  double aim_hz_ = 0;
  double shift_hz_ = 0;
};

}  // namespace sndtools
