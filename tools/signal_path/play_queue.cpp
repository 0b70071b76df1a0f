// The playback queue: its producer side (taking, capacity), its consumer side (start, low
// point, cut, rate correction) and the control loop.
#include "signal_path/play_queue.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace sndtools {
namespace {

static_assert(std::atomic<double>::is_always_lock_free);
static_assert(std::atomic<PlayQueue::Clock::rep>::is_always_lock_free);

double seconds(PlayQueue::Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

size_t samples_in(PlayQueue::Clock::duration d, double rate) {
  return static_cast<size_t>(std::ceil(seconds(d) * rate));
}

// No samples have come since the device thread last looked.
constexpr PlayQueue::Clock::rep kNone = std::numeric_limits<PlayQueue::Clock::rep>::max();

}  // namespace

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

PlayQueue::PlayQueue(double stream_rate, Clock::duration period)
    : rate_(stream_rate),
      period_(period),
      target_(samples_in(kTargetPeriods * period, stream_rate)),
      limit_(target_ + samples_in(kSlack, stream_rate)),
      capacity_(std::max(samples_in(kCapacity, stream_rate),
                         samples_in(kMaxTargetPeriods * period + kSlack, stream_rate))),
      ring_(capacity_),
      came_(kNone),
      start_after_(Clock::time_point::min().time_since_epoch().count()) {}

size_t PlayQueue::in_ring() const {
  size_t size = ring_.size();
  size_t asked = drop_asked_.load();
  return size > asked ? size - asked : 0;
}

size_t PlayQueue::queued() const {
  return in_ring() + (pending_.size() - next_pending_);
}

void PlayQueue::add(const Sample* samples, size_t n, Clock::time_point now) {
  if (next_pending_ > 0) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(next_pending_));
    next_pending_ = 0;
  }
  size_t queued_now = queued();
  if (queued_now + n > capacity_) {
    // The oldest go first: those in the ring (dropped by the device thread at its next period
    // and counted there), then those waiting here, then the first of these.
    size_t excess = queued_now + n - capacity_;
    size_t from_ring = std::min(excess, in_ring());
    drop_asked_.fetch_add(from_ring);
    excess -= from_ring;
    size_t from_pending = std::min(excess, pending_.size());
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(from_pending));
    excess -= from_pending;
    samples += excess;
    n -= excess;
    dropped_here_ += from_pending + excess;
    ++cuts_here_;
  }
  pending_.insert(pending_.end(), samples, samples + n);
  Clock::rep none = kNone;
  came_.compare_exchange_strong(none, now.time_since_epoch().count());
}

bool PlayQueue::flush() {
  size_t n = std::min(ring_.room(), pending_.size() - next_pending_);
  if (n > 0) {
    ring_.push_all(pending_.data() + next_pending_, n);
    next_pending_ += n;
  }
  if (next_pending_ < pending_.size()) return false;
  pending_.clear();
  next_pending_ = 0;
  return true;
}

void PlayQueue::start_after(Clock::time_point when) {
  start_after_.store(when.time_since_epoch().count());
}

PlayQueue::Counts PlayQueue::counts() const {
  return {dry_runs_.load(), dropped_.load() + dropped_here_, cuts_.load() + cuts_here_};
}

size_t PlayQueue::drop(size_t n) {
  Sample scratch[256];
  size_t done = 0;
  while (done < n) {
    size_t k = ring_.pop(scratch, std::min(n - done, std::size(scratch)));
    if (k == 0) break;
    done += k;
  }
  dropped_.fetch_add(done);
  return done;
}

void PlayQueue::begin_period(Clock::time_point now) {
  ran_dry_ = false;
  period_start_ = now;
  // Left once the last period was taken (samples that came and went within it aside).
  const size_t after = last_level_ > period_pops_ ? last_level_ - period_pops_ : 0;
  period_pops_ = 0;
  const size_t asked = drop_asked_.load();
  if (asked > 0) drop(asked);
  drop_asked_.fetch_sub(asked);
  const Clock::rep came = came_.exchange(kNone);
  const Clock::time_point came_at{Clock::duration(came)};
  switch (state_) {
    case State::Idle:
      if (ring_.size() == 0) break;
      state_ = State::Starting;
      seen_ = came != kNone ? std::min(came_at, now) : now;
      [[fallthrough]];
    case State::Starting:
      // Playing begins once the first samples have waited for the target, so that the next
      // file, coming as much later as these hold, finds the queue at its target.
      if (now - seen_ < target_periods_ * period_ ||
          now.time_since_epoch().count() < start_after_.load()) {
        break;
      }
      state_ = State::Playing;
      window_start_ = now;
      window_low_ = std::numeric_limits<size_t>::max();
      controller_.restart();
      break;
    case State::Playing:
      if (came == kNone) break;
      // The low point: what the first of the samples that came found ahead of it, which is
      // what was left in the ring and what was still to be played of the last period then.
      window_low_ = std::min(
          window_low_, after + static_cast<size_t>(std::max(0.0, seconds(now - came_at)) * rate_));
      if (now - window_start_ >= kWindow) end_window(now);
      break;
  }
  last_level_ = ring_.size();
}

void PlayQueue::set_target(int periods) {
  target_periods_ = periods;
  target_.store(samples_in(periods * period_, rate_));
  limit_.store(target_.load() + samples_in(kSlack, rate_));
}

void PlayQueue::end_window(Clock::time_point now) {
  if (target_periods_ > kTargetPeriods && now - last_dry_ >= kCalm) {
    set_target(target_periods_ - 1);
    last_dry_ = now;  // the next step down after another calm stretch
  }
  const size_t target = target_.load();
  size_t low = window_low_;
  if (low > limit_.load()) {
    low -= drop(low - target);
    cuts_.fetch_add(1);
    controller_.restart();
  } else {
    double error = (static_cast<double>(low) - static_cast<double>(target)) / rate_;
    resampler_.set_speed(controller_.update(error, seconds(now - window_start_)));
  }
  low_point_.store(static_cast<double>(low) / rate_);
  skew_.store(controller_.skew());
  estimated_.store(true);
  window_start_ = now;
  window_low_ = std::numeric_limits<size_t>::max();
}

std::complex<float> PlayQueue::next() {
  while (out_next_ == out_count_) {
    Sample sample{};
    if (state_ == State::Playing) {
      if (ring_.pop(&sample, 1) == 1) {
        ++period_pops_;
      } else {
        state_ = State::Idle;
        ran_dry_ = true;
        dry_runs_.fetch_add(1);
        if (target_periods_ < kMaxTargetPeriods) set_target(target_periods_ + 1);
        last_dry_ = period_start_;
      }
    }
    out_count_ =
        resampler_.process({static_cast<float>(sample.i), static_cast<float>(sample.q)}, out_);
    out_next_ = 0;
  }
  return out_[out_next_++];
}

}  // namespace sndtools
