// When the playing queue is cut back to its target, window by window of its low point: a
// stream's first seconds settle before they are measured, a backlog past the limit goes at
// once, and an offset that steps the low point up and stays there goes in one smaller cut.
// All of it is the device thread's.
//
// The files' pace steps now and then by a capture period (the capture tool's periods meet the
// sound server's pushes a frame apart), and in a stream's first seconds the capture tool is
// still learning tarvo's batch: a low point that lies a step above the target is no backlog
// and no clock skew. Read by the control loop it looks like a skew of a few hundred ppm, which
// it takes minutes to play away; so it is measured while it lasts and cut once it has lasted
// kSettled, and what the control loop made of it meanwhile is taken back.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace sndtools {

class QueueTrim {
 public:
  using Clock = std::chrono::steady_clock;

  // How long a stream plays before its low point is measured: the least low point of these
  // seconds is what lies above the target, cut at their end if it is an excess.
  static constexpr Clock::duration kSettle = std::chrono::seconds(3);
  // How long a low point must stay an excess above the target to be cut as an offset; a cut
  // is an audible jump, so at most one every kSpacing.
  static constexpr Clock::duration kSettled = std::chrono::seconds(5);
  static constexpr Clock::duration kSpacing = std::chrono::seconds(30);

  // excess: samples above the target that make an offset (a quarter of a device period: the
  // low point of a pace step lies 13 to 17 ms above it, and a smaller excess is cut too), > 0.
  explicit QueueTrim(size_t excess) : excess_(excess) {}

  // A stream starts playing at now.
  void restart(Clock::time_point now);

  struct Step {
    size_t cut = 0;              // samples to cut from the oldest
    bool correct = true;         // the control loop reads this window's low point
    bool offset_begins = false;  // keep the control loop as it is before this window's update
    bool take_back = false;      // set the control loop back to what was kept
  };
  // A window of the low point ended at now with the least low, all in samples against the
  // target and the limit past which the queue holds a backlog (limit > target).
  Step window(Clock::time_point now, size_t low, size_t target, size_t limit);

 private:
  const size_t excess_;
  Clock::time_point settle_until_;
  bool settling_ = false;
  size_t settle_low_ = 0;                          // the least low point of the first seconds
  std::optional<Clock::time_point> offset_since_;  // the first window of an excess
  size_t offset_low_ = 0;                          // the least low point since
  std::optional<Clock::time_point> last_cut_;      // of an offset, this stream
};

}  // namespace sndtools
