// The clock skew the playback queue's correction cannot follow: while the speed stays at its
// most, the low point drifts by the skew less that speed, so the skew is the speed plus the
// drift, fitted by least squares over the windows since the speed reached its most.
#pragma once

namespace sndtools {

class SkewBeyondReach {
 public:
  // Seconds of windows at the most speed before the figure counts: the start of a stream and
  // the control loop's climb to its most are no skew beyond its reach.
  static constexpr double kSpan = 30.0;
  // How far beyond the most speed the skew must lie to count, at the least; more where the
  // low points scatter more (three times the fit's standard error).
  static constexpr double kMargin = 50e-6;

  // most: the correction's most speed, > 0.
  explicit SkewBeyondReach(double most) : most_(most) {}

  // A window of the low point ended at t seconds (any fixed origin), the low point low seconds
  // after cut seconds were cut from the queue at its end (>= 0), the speed at speed.
  void window(double t, double low, double cut, double speed);
  // The stream starts afresh (it ran dry): its low point is not the last one's.
  void restart() { n_ = 0; }

  // How much faster the files come than the device plays them, once the speed has been at its
  // most for kSpan and the fit lies clearly beyond it; else 0.
  double skew() const { return skew_; }

 private:
  const double most_;
  double direction_ = 0;  // +1 or -1: the speed's sign while at its most
  double cut_ = 0;        // seconds cut from the queue since the fit began
  // The fit: the low point with the cuts added back against the time since its first window.
  int n_ = 0;
  double t0_ = 0, st_ = 0, sx_ = 0, stt_ = 0, stx_ = 0, sxx_ = 0;
  double skew_ = 0;
};

}  // namespace sndtools
