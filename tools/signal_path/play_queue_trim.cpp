// The playing queue's cuts: after a stream's first seconds, of a backlog, of a lasting offset.
#include "signal_path/play_queue_trim.h"

#include <algorithm>
#include <limits>

namespace sndtools {

void QueueTrim::restart(Clock::time_point now) {
  settle_until_ = now + kSettle;
  settling_ = true;
  settle_low_ = std::numeric_limits<size_t>::max();
  offset_since_.reset();
  last_cut_.reset();
}

QueueTrim::Step QueueTrim::window(Clock::time_point now, size_t low, size_t target, size_t limit) {
  if (settling_) {
    // Neither cut nor corrected yet: a burst, late first files and the pace's first steps are
    // all measured before anything is taken away.
    if (settle_low_ != std::numeric_limits<size_t>::max() && low > settle_low_ + (limit - target)) {
      // The backlog grows by more than the slack: the files come faster than they play, which
      // is no start's; it is cut as usual.
      settling_ = false;
      return {.cut = low > limit ? low - target : 0, .correct = low <= limit};
    }
    settle_low_ = std::min(settle_low_, low);
    if (now < settle_until_) return {.correct = false};
    settling_ = false;
    if (settle_low_ <= target + excess_) return {};
    return {.cut = settle_low_ - target, .correct = false};
  }
  if (low > limit) {
    offset_since_.reset();
    return {.cut = low - target, .correct = false};
  }
  if (low < target + excess_) {
    offset_since_.reset();
    return {};
  }
  if (!offset_since_) {
    offset_since_ = now;
    offset_low_ = low;
    return {.offset_begins = true};
  }
  offset_low_ = std::min(offset_low_, low);
  if (now - *offset_since_ < kSettled || (last_cut_ && now - *last_cut_ < kSpacing)) return {};
  offset_since_.reset();
  last_cut_ = now;
  return {.cut = offset_low_ - target, .correct = false, .take_back = true};
}

}  // namespace sndtools
