// The playback queue's target: its low point in device periods, which is how long the first
// sample of each file waits before it plays, at the least (the device's own buffer aside), and
// so what files may come late by without a gap. It starts at kLeastPeriods; each time the queue
// runs dry while playing it grows by a period, up to kMostPeriods, as the files (or the
// device's wake-ups) are more irregular than it allowed for, and after kCalm without running
// dry it comes back down by a period. A low point more than kSlack above it is a backlog.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>

namespace sndtools {

class QueueTarget {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr int kLeastPeriods = 2;
  static constexpr int kMostPeriods = 4;
  static constexpr Clock::duration kCalm = std::chrono::seconds(60);
  // Kept small, as it is latency the slow correction would take minutes to play away (a pass
  // begins with a burst of files about this large); a cut is one jump, once.
  static constexpr Clock::duration kSlack = std::chrono::milliseconds(30);

  // stream_rate: samples per second, > 0; period: one device period, > 0.
  QueueTarget(double stream_rate, Clock::duration period);

  // Samples in d at rate, rounded up.
  static size_t samples_in(Clock::duration d, double rate);

  // --- Any thread.

  size_t samples() const { return samples_.load(); }  // the target in stream samples
  size_t limit() const { return limit_.load(); }      // the low point past which it is a backlog

  // --- The device thread.

  int periods() const { return periods_; }
  Clock::duration wait() const { return periods_ * period_; }
  // The queue ran dry at when: a period more, up to kMostPeriods.
  void ran_dry(Clock::time_point when);
  // A window of the low point ended at now: after kCalm since the queue last ran dry (or the
  // target last came down), a period less, down to kLeastPeriods.
  void calm(Clock::time_point now);

 private:
  void set(int periods);

  const double rate_;
  const Clock::duration period_;
  int periods_ = kLeastPeriods;
  Clock::time_point last_dry_;  // or the last step down

  // Written by the device thread, read by the thread that logs the queue. Apart, as each is
  // read alone; the limit follows from the target and is kept only to be read without
  // arithmetic.
  std::atomic<size_t> samples_;
  std::atomic<size_t> limit_;
};

}  // namespace sndtools
