// The skew beyond the correction's reach: the least-squares drift of the low point at the most
// speed.
#include "signal_path/skew_beyond_reach.h"

#include <algorithm>
#include <cmath>

namespace sndtools {

void SkewBeyondReach::window(double t, double low, double cut, double speed) {
  // The speed is clamped to exactly its most; anything less is the loop still following.
  const double direction = speed >= most_ ? 1.0 : speed <= -most_ ? -1.0 : 0.0;
  if (direction == 0 || direction != direction_) {
    direction_ = direction;
    n_ = 0;
  }
  if (direction == 0) {
    skew_ = 0;
    return;
  }
  if (n_ == 0) {
    t0_ = t;
    cut_ = 0;
    st_ = sx_ = stt_ = stx_ = sxx_ = 0;
    skew_ = 0;
  }
  // What the queue would hold had nothing been cut: the drift goes on through a cut.
  cut_ += cut;
  const double x = low + cut_;
  const double dt = t - t0_;
  ++n_;
  st_ += dt;
  sx_ += x;
  stt_ += dt * dt;
  stx_ += dt * x;
  sxx_ += x * x;
  const double spread = n_ * stt_ - st_ * st_;
  if (dt < kSpan || n_ < 3 || spread <= 0) {
    skew_ = 0;
    return;
  }
  const double drift = (n_ * stx_ - st_ * sx_) / spread;
  // The drift's standard error from the scatter about the line: the low point moves by a
  // device period against the files' spacing, which only a longer fit averages away.
  const double offset = (sx_ - drift * st_) / n_;
  const double scatter = std::max(0.0, sxx_ - offset * sx_ - drift * stx_) / (n_ - 2);
  const double error = std::sqrt(scatter * n_ / spread);
  skew_ = direction * drift >= std::max(kMargin, 3 * error) ? direction * most_ + drift : 0;
}

}  // namespace sndtools
