// The idle tail: transitions of the play queue turned into key and unkey.
#include "ptt/idle_tail.h"

#include <algorithm>

namespace sndtools {

IdleTail::IdleTail(PushToTalk* ptt, Clock::time_point now, Clock::duration tail,
                   Clock::duration start_hold)
    : ptt_(ptt), tail_(tail), start_hold_(start_hold), empty_since_(now) {}

IdleTail::Clock::duration IdleTail::current_tail() const {
  return samples_came_ ? tail_ : std::max(tail_, start_hold_);
}

void IdleTail::update(bool has_samples, Clock::time_point now) {
  if (ptt_ == nullptr) return;
  bool became = has_samples != had_samples_;
  had_samples_ = has_samples;
  if (has_samples) {
    samples_came_ = true;
    if (became && !ptt_->keyed()) ptt_->key();
    return;
  }
  if (became) empty_since_ = now;
  if (ptt_->keyed() && now - empty_since_ >= current_tail()) ptt_->unkey();
}

int IdleTail::wait_ms(Clock::time_point now) const {
  if (ptt_ == nullptr || had_samples_ || !ptt_->keyed()) return -1;
  Clock::duration left = std::max(Clock::duration::zero(), empty_since_ + current_tail() - now);
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

bool IdleTail::wants_key(bool has_samples, Clock::time_point now) const {
  return has_samples || had_samples_ || now - empty_since_ < current_tail();
}

}  // namespace sndtools
