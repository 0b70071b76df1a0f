// The playback queue's adaptive target.
#include "signal_path/queue_target.h"

#include <cmath>

namespace sndtools {

size_t QueueTarget::samples_in(Clock::duration d, double rate) {
  return static_cast<size_t>(std::ceil(std::chrono::duration<double>(d).count() * rate));
}

QueueTarget::QueueTarget(double stream_rate, Clock::duration period)
    : rate_(stream_rate),
      period_(period),
      samples_(samples_in(kLeastPeriods * period, stream_rate)),
      limit_(samples_ + samples_in(kSlack, stream_rate)) {}

void QueueTarget::set(int periods) {
  periods_ = periods;
  samples_.store(samples_in(periods * period_, rate_));
  limit_.store(samples_.load() + samples_in(kSlack, rate_));
}

void QueueTarget::ran_dry(Clock::time_point when) {
  if (periods_ < kMostPeriods) set(periods_ + 1);
  last_dry_ = when;
}

void QueueTarget::calm(Clock::time_point now) {
  if (periods_ > kLeastPeriods && now - last_dry_ >= kCalm) {
    set(periods_ - 1);
    last_dry_ = now;  // the next step down after another calm stretch
  }
}

}  // namespace sndtools
