// One pass of the intake's wait: blocks until a key may be pending, an
// exchange directory has changed, or a short timeout has passed.
#pragma once

namespace tarvo::platform {

class ActivityWait {
 public:
  virtual ~ActivityWait() = default;
  virtual void wait() = 0;
  // Whether the output file's leaving is to wake the wait (only while output waits to be
  // published); it does from the start.
  virtual void watchOutput(bool) {}
};

// For runs from memory: never blocks.
class NoWait : public ActivityWait {
 public:
  void wait() override {}
};

}  // namespace tarvo::platform
