// The clock: seconds since midnight with hundredths, wrapping to 0 at 86400,
// and a short sleep for the pause between passes to block on.
#pragma once

namespace tarvo::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual double secondsSinceMidnight() = 0;
  // Sleeps a few hundredths of a second, so waiting loops never spin.
  virtual void nap() = 0;
};

}  // namespace tarvo::platform
