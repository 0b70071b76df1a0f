// Keys the transmitter while the playback tool has samples to play, and unkeys it once the play
// queue has stayed empty for a tail (1.5 s by default): when tarvo stops sending, for instance
// after an error stop, the transmitter does not stay keyed on silence.
//
// The tool tells it, from the thread that keys, whether its queue holds samples now, at least on
// every change between empty and not empty and whenever wait_ms() has run out. It decides only
// on those changes: a failed key is tried again when samples come back after the queue ran dry,
// not on every update.
//
// Before the first samples of a run the tail may be longer (the start hold): a transmitter keyed
// at start stays keyed through the start-up gap of a pass, while the first file is still being
// made, instead of being dropped and keyed again a moment later.
#pragma once

#include <chrono>

#include "ptt/ptt.h"

namespace sndtools {

class IdleTail {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kDefaultTail = std::chrono::milliseconds(1500);

  // ptt may be null (no push-to-talk): then it does nothing. The queue counts as empty since
  // now, so a transmitter keyed at start is unkeyed a tail later unless samples come; until the
  // first samples have come that tail is start_hold when it is longer.
  IdleTail(PushToTalk* ptt, Clock::time_point now, Clock::duration tail = kDefaultTail,
           Clock::duration start_hold = Clock::duration::zero());

  // Keys when the queue has become non-empty, unkeys once it has been empty for the tail.
  // Throws what PushToTalk::key and unkey throw.
  void update(bool has_samples, Clock::time_point now);

  // Milliseconds the caller may block before the next update is due, rounded up: the rest of
  // the tail while it runs and the transmitter is keyed; -1 (no limit) otherwise.
  int wait_ms(Clock::time_point now) const;

  // Whether, by the same rules, the transmitter should be keyed now: the queue holds samples
  // (now or at the last update) or the tail still runs. For keying again after something else
  // unkeyed it.
  bool wants_key(bool has_samples, Clock::time_point now) const;

 private:
  PushToTalk* ptt_;
  // The tail that applies now: the start hold until the first samples, then the tail.
  Clock::duration current_tail() const;

  Clock::duration tail_;
  Clock::duration start_hold_;
  bool had_samples_ = false;
  bool samples_came_ = false;
  Clock::time_point empty_since_;
};

}  // namespace sndtools
