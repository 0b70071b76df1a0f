// The playback tool's queue between the thread that takes files and the device thread: kept a
// couple of device periods above empty at its low point by a slow rate correction against the
// two sound devices' clocks, and cut back to that when it holds more than it should.
#pragma once

#include <atomic>
#include <chrono>
#include <complex>
#include <cstddef>
#include <vector>

#include "base/spsc_ring.h"
#include "protocol/sample_codec.h"
#include "signal_path/skew_resampler.h"

namespace sndtools {

using protocol::Sample;

// The rate correction's control loop: from how far the queue's low point lies above its target
// to the speed at which the stream is taken. A PI loop on the smoothed error, slow (a natural
// time of 40 s, critically damped) and limited in size and slope, so the pitch never moves by
// more than 0.9 cent and never quickly. Its integral estimates the skew: how much faster the
// files come than the device plays them.
class FillController {
 public:
  static constexpr double kMaxSpeed = 500e-6;
  static constexpr double kMaxSlope = 20e-6;    // per second
  static constexpr double kSmoothing = 8.0;     // s, the error's low-pass
  static constexpr double kNaturalTime = 40.0;  // s

  // error: seconds the low point lies above the target; dt: seconds since the last update.
  // Returns the new speed.
  double update(double error, double dt);
  // After a cut or a new start the error begins afresh; the skew is kept.
  void restart() { error_ = 0; }
  double speed() const { return speed_; }
  double skew() const { return integral_; }

 private:
  double error_ = 0;     // smoothed, seconds
  double integral_ = 0;  // the skew estimate
  double speed_ = 0;
};

class PlayQueue {
 public:
  using Clock = std::chrono::steady_clock;

  // The target: the queue's low point in device periods, which is how long the first sample
  // of each file waits before it plays, at the least (the device's own buffer aside). It is
  // what files may come late by without a gap. It starts at kTargetPeriods; each time the
  // queue runs dry while playing it grows by a period, up to kMaxTargetPeriods, as the files
  // (or the device's wake-ups) are more irregular than it allowed for, and after kCalm
  // without running dry it comes back down by a period.
  static constexpr int kTargetPeriods = 2;
  static constexpr int kMaxTargetPeriods = 4;
  static constexpr Clock::duration kCalm = std::chrono::seconds(60);
  // A low point this far above the target for a whole window is a backlog: cut to the target.
  // Kept small, as it is latency the slow correction would take minutes to play away (a pass
  // begins with a burst of files about this large); a cut is one jump, once.
  static constexpr Clock::duration kSlack = std::chrono::milliseconds(30);
  // The low point is taken over windows this long at least, each ended by files coming, so
  // that every window holds a low point however far apart the files come.
  static constexpr Clock::duration kWindow = std::chrono::seconds(1);
  // Most the queue holds; past it the oldest go at once.
  static constexpr Clock::duration kCapacity = std::chrono::seconds(30);

  // stream_rate: samples per second; period: one device period.
  PlayQueue(double stream_rate, Clock::duration period);

  // In stream samples; safe to read from either thread.
  size_t target() const { return target_.load(); }
  size_t limit() const { return limit_.load(); }  // the low point past which the queue is cut
  size_t capacity() const { return capacity_; }

  // --- The thread that takes files.

  // Queues n samples that came at now; when the queue would hold more than its capacity, the
  // oldest are dropped.
  void add(const Sample* samples, size_t n, Clock::time_point now);
  // Moves what add() took into the ring as far as there is room; true when all of it is in.
  // Room comes every device period.
  bool flush();
  // Samples queued and not yet played, exact in the ring's lower bound.
  size_t queued() const;
  bool has_samples() const { return queued() > 0; }
  // A stream does not start playing before this (the push-to-talk's lead); a stream already
  // playing goes on. Clock::time_point::min() holds nothing back.
  void start_after(Clock::time_point when);

  struct Counts {
    size_t dry_runs = 0;  // times the queue ran empty while playing
    size_t dropped = 0;   // samples dropped, the oldest each time
    size_t cuts = 0;      // times samples were dropped
  };
  Counts counts() const;
  // The last low point, seconds, and the skew estimate; valid once estimated() is true.
  bool estimated() const { return estimated_.load(); }
  double low_point() const { return low_point_.load(); }
  double skew() const { return skew_.load(); }

  // --- The device thread: no allocation, no locks.

  // Called at the start of every device period, before its samples are taken.
  void begin_period(Clock::time_point now);
  // The next sample for the upconverter: the queue's, rate-corrected; zeros while nothing
  // plays.
  std::complex<float> next();
  // Whether the queue ran empty in this period while playing.
  bool ran_dry() const { return ran_dry_; }

 private:
  enum class State { Idle, Starting, Playing };

  size_t in_ring() const;  // producer's view, less the drops asked for
  size_t drop(size_t n);   // consumer: drops up to n of the oldest, returns how many
  void end_window(Clock::time_point now);

  const double rate_;
  const Clock::duration period_;
  void set_target(int periods);  // device thread

  std::atomic<size_t> target_;
  std::atomic<size_t> limit_;
  const size_t capacity_;
  SpscRing<Sample> ring_;

  // The thread that takes files.
  std::vector<Sample> pending_;
  size_t next_pending_ = 0;
  size_t dropped_here_ = 0;
  size_t cuts_here_ = 0;

  // Between the threads.
  std::atomic<size_t> drop_asked_{0};  // oldest samples the producer wants gone
  std::atomic<Clock::rep> came_;       // when the first samples since the last period came
  std::atomic<Clock::rep> start_after_;
  std::atomic<size_t> dry_runs_{0};
  std::atomic<size_t> dropped_{0};
  std::atomic<size_t> cuts_{0};
  std::atomic<bool> estimated_{false};
  std::atomic<double> low_point_{0};
  std::atomic<double> skew_{0};

  // The device thread.
  int target_periods_ = kTargetPeriods;
  Clock::time_point period_start_;  // of the period being taken
  Clock::time_point last_dry_;      // when the queue last ran dry, or stepped its target down
  State state_ = State::Idle;
  Clock::time_point seen_;          // when the first samples of a new stream came
  Clock::time_point window_start_;  // of the low point's window
  size_t window_low_ = 0;
  size_t last_level_ = 0;   // in the ring at the start of the last period
  size_t period_pops_ = 0;  // taken from the ring in this period
  bool ran_dry_ = false;
  FillController controller_;
  SkewResampler resampler_;
  std::complex<float> out_[SkewResampler::kMaxOutputs];
  unsigned out_count_ = 0;
  unsigned out_next_ = 0;
};

}  // namespace sndtools
