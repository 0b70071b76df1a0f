// The clock over the system's time of day: seconds since local midnight with
// hundredths. For tests it can instead start from a given reading and run on
// with the monotonic clock, wrapping at midnight like the real one.
#pragma once

#include <memory>
#include <optional>

#include "platform/clock.h"

namespace tarvo::platform {

class SystemClock : public Clock {
 public:
  // Without a start reading: the local time of day. With one (seconds,
  // 0 <= start < 86400): readings run on from it as real time passes.
  explicit SystemClock(std::optional<double> startReading = std::nullopt);

  double secondsSinceMidnight() override;
  // Sleeps 10 ms; a pending interrupt or terminating signal then throws
  // tarvo::Interrupted, so the pause between passes ends at once.
  void nap() override;

 private:
  std::optional<double> startReading_;
  double startMonotonic_ = 0;
};

// Test hook: TARVO_TEST_CLOCK_START (seconds since midnight, e.g. 86399.5)
// makes the clock start from that reading; otherwise it is the time of day.
std::unique_ptr<Clock> clockFromEnvironment();

}  // namespace tarvo::platform
