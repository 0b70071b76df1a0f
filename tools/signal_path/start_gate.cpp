// The start of a stream: idle, waiting for its first samples to have waited long enough, then
// playing.
#include "signal_path/start_gate.h"

#include <algorithm>

namespace sndtools {

static_assert(std::atomic<StartGate::Clock::rep>::is_always_lock_free);

StartGate::StartGate() : hold_until_(Clock::time_point::min().time_since_epoch().count()) {}

void StartGate::hold_until(Clock::time_point when) {
  hold_until_.store(when.time_since_epoch().count());
}

bool StartGate::open(Clock::time_point now, bool has_samples, std::optional<Clock::time_point> came,
                     Clock::duration wait) {
  switch (state_) {
    case State::Idle:
      if (!has_samples) return false;
      state_ = State::Starting;
      seen_ = came ? std::min(*came, now) : now;
      [[fallthrough]];
    case State::Starting:
      if (now - seen_ < wait || now.time_since_epoch().count() < hold_until_.load()) return false;
      state_ = State::Playing;
      return true;
    case State::Playing:
      break;
  }
  return false;
}

}  // namespace sndtools
