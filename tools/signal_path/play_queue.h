// The playback tool's queue between the thread that takes files and the device thread: kept a
// couple of device periods above empty at its low point by a slow rate correction against the
// two sound devices' clocks, and cut back to that when it holds more than it should. It joins
// the buffer (play_buffer.h), the start gate (start_gate.h), the low point (low_point_estimator.h),
// the target (queue_target.h), its cuts (play_queue_trim.h), the control loop
// (fill_controller.h) and the resampler (skew_resampler.h).
//
// Two threads touch it. The thread that takes files calls add(), flush(), queued(),
// has_samples(), start_after() and counts(), and reads the estimate (estimated(), low_point(),
// skew()); the device thread calls begin_period(), next() and ran_dry(); target(), limit() and
// capacity() may be read from either. What crosses between them is the buffer's hand-over, the
// gate's hold, the target's two sizes, the counts and the estimate, each an atomic of the part
// it belongs to; everything else is one thread's.
#pragma once

#include <atomic>
#include <chrono>
#include <complex>
#include <cstddef>

#include "signal_path/fill_controller.h"
#include "signal_path/low_point_estimator.h"
#include "signal_path/play_buffer.h"
#include "signal_path/play_queue_trim.h"
#include "signal_path/queue_target.h"
#include "signal_path/skew_beyond_reach.h"
#include "signal_path/skew_resampler.h"
#include "signal_path/start_gate.h"

namespace sndtools {

class PlayQueue {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr int kTargetPeriods = QueueTarget::kLeastPeriods;
  static constexpr int kMaxTargetPeriods = QueueTarget::kMostPeriods;
  static constexpr Clock::duration kCalm = QueueTarget::kCalm;
  // A low point this far above the target for a whole window is a backlog: cut to the target.
  static constexpr Clock::duration kSlack = QueueTarget::kSlack;
  static constexpr Clock::duration kWindow = LowPointEstimator::kWindow;
  // A stream's first seconds, measured before it is cut or corrected (play_queue_trim.h).
  static constexpr Clock::duration kSettle = QueueTrim::kSettle;
  // Most the queue holds; past it the oldest go at once.
  static constexpr Clock::duration kCapacity = std::chrono::seconds(30);

  // stream_rate: samples per second, > 0; period: one device period, > 0.
  PlayQueue(double stream_rate, Clock::duration period);

  // In stream samples; safe to read from either thread.
  size_t target() const { return target_.samples(); }
  size_t limit() const { return target_.limit(); }  // the low point past which the queue is cut
  size_t capacity() const { return buffer_.capacity(); }

  // --- The thread that takes files.

  // Queues n samples that came at now; when the queue would hold more than its capacity, the
  // oldest are dropped.
  void add(const Sample* samples, size_t n, Clock::time_point now) { buffer_.add(samples, n, now); }
  // Moves what add() took into the ring as far as there is room; true when all of it is in.
  // Room comes every device period.
  bool flush() { return buffer_.flush(); }
  // Samples queued and not yet played, exact in the ring's lower bound.
  size_t queued() const { return buffer_.queued(); }
  bool has_samples() const { return queued() > 0; }
  // A stream does not start playing before this (the push-to-talk's lead); a stream already
  // playing goes on. Clock::time_point::min() holds nothing back.
  void start_after(Clock::time_point when) { gate_.hold_until(when); }

  struct Counts {
    size_t dry_runs = 0;  // times the queue ran empty while playing
    size_t dropped = 0;   // samples dropped, the oldest each time
    size_t cuts = 0;      // times samples were dropped
  };
  Counts counts() const;
  // The last low point, seconds, and the skew estimate; valid once estimated() is true.
  bool estimated() const { return estimate_.load().low_point >= 0; }
  double low_point() const { return estimate_.load().low_point; }
  double skew() const { return estimate_.load().skew; }
  // The skew measured while the correction stays at its most and cannot follow it (the queue
  // is cut or runs dry now and then); 0 while the correction follows the skew.
  double skew_beyond_reach() const { return beyond_reach_.load(); }

  // --- The device thread: no allocation, no locks.

  // Called at the start of every device period, before its samples are taken.
  void begin_period(Clock::time_point now);
  // The next sample for the upconverter: the queue's, rate-corrected; zeros while nothing
  // plays.
  std::complex<float> next();
  // Whether the queue ran empty in this period while playing.
  bool ran_dry() const { return ran_dry_; }

 private:
  // A window of the low point ended: the target may come down, then a backlog or an offset is
  // cut or the speed corrected.
  void end_window(Clock::time_point now, LowPointEstimator::Window window);

  const double rate_;
  PlayBuffer buffer_;
  StartGate gate_;
  QueueTarget target_;

  // The device thread's.
  LowPointEstimator low_point_;
  QueueTrim trim_;
  FillController controller_;
  FillController kept_;  // the loop before a lasting offset began
  SkewResampler resampler_;
  SkewBeyondReach beyond_{FillController::kMaxSpeed};
  Clock::time_point period_start_;  // of the period being taken
  bool ran_dry_ = false;
  std::complex<float> out_[SkewResampler::kMaxOutputs];  // the resampler's outputs not yet taken
  unsigned out_count_ = 0;
  unsigned out_next_ = 0;

  // Written by the device thread for the thread that logs. The estimate is one word, so that a
  // reader gets the low point and the skew of one window; the dry runs a count of their own.
  struct Estimate {
    float low_point = -1;  // seconds; negative until the first window has ended
    float skew = 0;        // how much faster the files come than the device plays them
  };
  std::atomic<Estimate> estimate_{};
  std::atomic<size_t> dry_runs_{0};
  std::atomic<float> beyond_reach_{0};
};

}  // namespace sndtools
