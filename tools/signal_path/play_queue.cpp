// The playback queue: each device period, the buffer's hand-over, then the start of a stream or
// the low point's window, and the rate-corrected samples for the upconverter.
#include "signal_path/play_queue.h"

#include <algorithm>
#include <limits>

namespace sndtools {

PlayQueue::PlayQueue(double stream_rate, Clock::duration period)
    : rate_(stream_rate),
      buffer_(std::max(QueueTarget::samples_in(kCapacity, stream_rate),
                       QueueTarget::samples_in(kMaxTargetPeriods * period + kSlack, stream_rate))),
      target_(stream_rate, period),
      low_point_(stream_rate) {
  static_assert(std::atomic<Estimate>::is_always_lock_free);
}

PlayQueue::Counts PlayQueue::counts() const {
  const PlayBuffer::Drops drops = buffer_.drops();
  return {dry_runs_.load(), drops.dropped, drops.cuts};
}

void PlayQueue::begin_period(Clock::time_point now) {
  ran_dry_ = false;
  period_start_ = now;
  const std::optional<Clock::time_point> came = buffer_.take_arrival();
  if (!gate_.playing()) {
    if (gate_.open(now, buffer_.size() > 0, came, target_.wait())) {
      low_point_.restart(now);
      controller_.restart();
      settling_ = true;
      settle_until_ = now + kSettle;
      settle_low_ = std::numeric_limits<size_t>::max();
      beyond_.restart();
    }
  } else if (came) {
    low_point_.arrival(now, *came);
    if (std::optional<LowPointEstimator::Window> window = low_point_.close(now)) {
      end_window(now, *window);
    }
  }
  low_point_.begin(buffer_.size());
}

void PlayQueue::end_window(Clock::time_point now, LowPointEstimator::Window window) {
  target_.calm(now);
  const size_t target = target_.samples();
  size_t low = window.low;
  size_t cut = 0;
  if (settling_ && settling(now, low)) {
    estimate_.store({static_cast<float>(static_cast<double>(low) / rate_),
                     static_cast<float>(controller_.skew())});
    return;
  }
  if (low > target_.limit()) {
    cut = buffer_.cut(low - target);
    low -= cut;
    controller_.restart();
  } else {
    double error = (static_cast<double>(low) - static_cast<double>(target)) / rate_;
    resampler_.set_speed(controller_.update(error, window.seconds));
  }
  estimate_.store({static_cast<float>(static_cast<double>(low) / rate_),
                   static_cast<float>(controller_.skew())});
  beyond_.window(std::chrono::duration<double>(now.time_since_epoch()).count(),
                 static_cast<double>(low) / rate_, static_cast<double>(cut) / rate_,
                 resampler_.speed());
  beyond_reach_.store(static_cast<float>(beyond_.skew()));
}

bool PlayQueue::settling(Clock::time_point now, size_t& low) {
  const size_t target = target_.samples();
  const size_t slack = target_.limit() - target;
  if (settle_low_ != std::numeric_limits<size_t>::max() && low > settle_low_ + slack) {
    settling_ = false;  // the backlog grows: the files come faster than they play, cut as usual
    return false;
  }
  settle_low_ = std::min(settle_low_, low);
  if (settle_low_ <= target_.limit()) {
    settling_ = false;  // no backlog, or it has gone: on as usual
    return false;
  }
  if (now < settle_until_) return true;
  settling_ = false;
  // Those that came in the last window found the backlog as it was before the cut.
  const size_t cut = buffer_.cut(settle_low_ - target);
  low = low > cut ? low - cut : 0;
  controller_.restart();
  return true;
}

std::complex<float> PlayQueue::next() {
  while (out_next_ == out_count_) {
    Sample sample{};
    if (gate_.playing()) {
      if (buffer_.pop(sample)) {
        low_point_.taken(1);
      } else {
        gate_.ran_dry();
        ran_dry_ = true;
        dry_runs_.fetch_add(1);
        target_.ran_dry(period_start_);
      }
    }
    out_count_ =
        resampler_.process({static_cast<float>(sample.i), static_cast<float>(sample.q)}, out_);
    out_next_ = 0;
  }
  return out_[out_next_++];
}

}  // namespace sndtools
