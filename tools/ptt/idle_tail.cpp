// The idle tail: transitions of the play queue turned into key and unkey.
#include "ptt/idle_tail.h"

#include <algorithm>

namespace sndtools {

IdleTail::IdleTail(PushToTalk* ptt, Clock::time_point now, Clock::duration tail)
    : ptt_(ptt), tail_(tail), empty_since_(now) {}

void IdleTail::update(bool has_samples, Clock::time_point now) {
  if (ptt_ == nullptr) return;
  bool became = has_samples != had_samples_;
  had_samples_ = has_samples;
  if (has_samples) {
    if (became && !ptt_->keyed()) ptt_->key();
    return;
  }
  if (became) empty_since_ = now;
  if (ptt_->keyed() && now - empty_since_ >= tail_) ptt_->unkey();
}

int IdleTail::wait_ms(Clock::time_point now) const {
  if (ptt_ == nullptr || had_samples_ || !ptt_->keyed()) return -1;
  Clock::duration left = std::max(Clock::duration::zero(), empty_since_ + tail_ - now);
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

bool IdleTail::wants_key(bool has_samples, Clock::time_point now) const {
  return has_samples || had_samples_ || now - empty_since_ < tail_;
}

}  // namespace sndtools
