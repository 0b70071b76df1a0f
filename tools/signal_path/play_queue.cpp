// The playback queue: each device period, the buffer's hand-over, then the start of a stream or
// the low point's window, and the rate-corrected samples for the upconverter.
#include "signal_path/play_queue.h"

#include <algorithm>

namespace sndtools {

PlayQueue::PlayQueue(double stream_rate, Clock::duration period)
    : rate_(stream_rate),
      buffer_(std::max(QueueTarget::samples_in(kCapacity, stream_rate),
                       QueueTarget::samples_in(kMaxTargetPeriods * period + kSlack, stream_rate))),
      target_(stream_rate, period),
      low_point_(stream_rate),
      // An offset from a quarter period, well below a step of the pace.
      trim_(QueueTarget::samples_in(period / 4, stream_rate)) {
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
      trim_.restart(now);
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
  const QueueTrim::Step step = trim_.window(now, low, target, target_.limit());
  if (step.offset_begins) kept_ = controller_;
  if (step.take_back) {
    // The offset was no skew: what the loop read into it goes.
    controller_ = kept_;
    resampler_.set_speed(controller_.speed());
  }
  size_t cut = 0;
  if (step.cut > 0) {
    // Those that came in this window found the queue as it was before the cut.
    cut = buffer_.cut(step.cut);
    low = low > cut ? low - cut : 0;
    controller_.restart();
  } else if (step.correct) {
    double error = (static_cast<double>(low) - static_cast<double>(target)) / rate_;
    resampler_.set_speed(controller_.update(error, window.seconds));
  }
  estimate_.store({static_cast<float>(static_cast<double>(low) / rate_),
                   static_cast<float>(controller_.skew())});
  if (!step.correct && cut == 0) return;  // a stream's first seconds: no fit yet
  beyond_.window(std::chrono::duration<double>(now.time_since_epoch()).count(),
                 static_cast<double>(low) / rate_, static_cast<double>(cut) / rate_,
                 resampler_.speed());
  beyond_reach_.store(static_cast<float>(beyond_.skew()));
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
