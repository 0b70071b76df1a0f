// The rate correction's PI loop.
#include "signal_path/fill_controller.h"

#include <algorithm>

namespace sndtools {

double FillController::update(double error, double dt) {
  dt = std::max(dt, 0.0);
  error_ += (error - error_) * std::min(1.0, dt / kSmoothing);
  const double omega = 1.0 / kNaturalTime;
  integral_ = std::clamp(integral_ + omega * omega * error_ * dt, -kMaxSpeed, kMaxSpeed);
  // Critically damped; with windows far apart the proportional part is held below what would
  // overshoot within one window.
  const double proportional = std::min(2 * omega, 0.5 / std::max(dt, 1e-9));
  const double wanted = std::clamp(integral_ + proportional * error_, -kMaxSpeed, kMaxSpeed);
  const double step = kMaxSlope * dt;
  speed_ = std::clamp(wanted, speed_ - step, speed_ + step);
  return speed_;
}

}  // namespace sndtools
