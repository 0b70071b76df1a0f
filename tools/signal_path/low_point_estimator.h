// The playing queue's low point: how many samples the first sample of each batch of files found
// ahead of it, the least over a window of at least kWindow. Ahead of it are what the ring held
// when the last device period began, less what that period played, and what was still to be
// played of the last period when it came. Each window is ended by files coming, so that every
// window holds a low point however far apart the files come. All of it is the device thread's.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace sndtools {

class LowPointEstimator {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr Clock::duration kWindow = std::chrono::seconds(1);

  // stream_rate: samples per second, > 0.
  explicit LowPointEstimator(double stream_rate) : rate_(stream_rate) {}

  // A window begins at now, with no low point yet (a stream starts playing, say).
  void restart(Clock::time_point now);

  // At a period's start, after the drops and before begin(): files came at came (at or before
  // now). Their first sample found the rest of the last period and what it left in the ring.
  void arrival(Clock::time_point now, Clock::time_point came);

  struct Window {
    size_t low;      // samples, the least any arrival found
    double seconds;  // how long the window lasted, >= kWindow
  };
  // The window's low point once it has lasted kWindow, and a new window from now; nothing
  // before. Call it after arrival().
  std::optional<Window> close(Clock::time_point now);

  // The ring's level as a period begins (after the drops and any cut), and the samples taken
  // from it during that period.
  void begin(size_t level) {
    level_ = level;
    taken_ = 0;
  }
  void taken(size_t n) { taken_ += n; }

 private:
  // What the last period left in the ring, those that came and went within it aside.
  size_t left() const { return level_ > taken_ ? level_ - taken_ : 0; }

  const double rate_;
  Clock::time_point start_;  // of the window
  size_t low_ = 0;
  size_t level_ = 0;  // in the ring at the start of the last period
  size_t taken_ = 0;  // from the ring in that period
};

}  // namespace sndtools
