// The rate correction's control loop: from how far the queue's low point lies above its target
// to the speed at which the stream is taken. A PI loop on the smoothed error, slow (a natural
// time of 40 s, critically damped) and limited in size and slope, so the pitch never moves by
// more than 0.9 cent and never quickly. Its integral estimates the skew: how much faster the
// files come than the device plays them.
#pragma once

namespace sndtools {

class FillController {
 public:
  static constexpr double kMaxSpeed = 500e-6;   // the most the speed and the skew reach
  static constexpr double kMaxSlope = 20e-6;    // per second
  static constexpr double kSmoothing = 8.0;     // s, the error's low-pass
  static constexpr double kNaturalTime = 40.0;  // s

  // error: seconds the low point lies above the target; dt: seconds since the last update
  // (taken as 0 when negative). Returns the new speed, within +-kMaxSpeed: 1e-4 takes the
  // stream 0.01 % faster than its rate.
  double update(double error, double dt);
  // After a cut or a new start the error begins afresh; the skew is kept.
  void restart() { error_ = 0; }
  double speed() const { return speed_; }
  double skew() const { return integral_; }

 private:
  double error_ = 0;     // smoothed, seconds
  double integral_ = 0;  // the skew estimate
  double speed_ = 0;
};

}  // namespace sndtools
