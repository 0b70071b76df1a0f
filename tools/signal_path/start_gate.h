// When a stream begins to play: once its first samples have waited for the queue's target, so
// that the next file, coming as much later as these hold, finds the queue at its target; and
// not before the push-to-talk's lead has passed. A stream already playing goes on until the
// queue runs dry, which makes the next samples a new stream.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>

namespace sndtools {

class StartGate {
 public:
  using Clock = std::chrono::steady_clock;

  StartGate();

  // --- The thread that takes files.

  // A stream does not start playing before when (the push-to-talk's lead); a stream already
  // playing goes on. Clock::time_point::min() holds nothing back.
  void hold_until(Clock::time_point when);

  // --- The device thread.

  // At the start of every period while not playing: now, whether the queue holds samples, when
  // the first samples since the last period came (if any did), and how long a stream's first
  // samples wait (>= 0). True when the stream plays from this period on.
  bool open(Clock::time_point now, bool has_samples, std::optional<Clock::time_point> came,
            Clock::duration wait);
  bool playing() const { return state_ == State::Playing; }
  // The queue ran empty: what comes next is a new stream.
  void ran_dry() { state_ = State::Idle; }

 private:
  enum class State { Idle, Starting, Playing };

  // The one value the thread that takes files hands over: read whole by the device thread.
  std::atomic<Clock::rep> hold_until_;

  // The device thread's.
  State state_ = State::Idle;
  Clock::time_point seen_;  // when the first samples of the stream starting came
};

}  // namespace sndtools
