// The shape of both tools' device workers: a sound device that reopens itself, run by a thread
// of its own one period at a time, while the main thread waits on named wake-ups and does the
// tool's part of the exchange after each; the device's losses and returns, the counts and a
// failure of the thread told the same way by both.
//
// Order of life: the device is opened in the constructor, before the tool's own members are
// built (a base is built before them), so they may size themselves by its period, and closed
// after they are gone. The thread runs only inside run(), which halts it on every way out, so
// no member's lifetime depends on where it is declared.
#pragma once

#include <array>
#include <string>

#include "daemon/device_report.h"
#include "daemon/tool_log.h"
#include "daemon/tool_main.h"
#include "sound_io/device_thread.h"
#include "sound_io/reopening_device.h"
#include "sound_io/wakeup.h"

namespace sndtools {

class DeviceWorker : public Worker {
 public:
  // Waits for a stop signal, a failure of the device thread or a loss or return of the device,
  // and whatever the tool names in wait(). Returns 0; throws ToolError when the device failed.
  int run(StopSignals& stop) final;

 protected:
  // Opens the device the setup names, for direction (throws ToolError, for the start command to
  // report), and logs it as the source or sink.
  DeviceWorker(const WorkerSetup& setup, ToolLog& log, PcmDevice::Direction direction);

  // What the main thread waits on besides the stop signal and the device, and for how long.
  struct Wait {
    std::array<int, 3> fds{-1, -1, -1};  // negative: none
    int timeout_ms = -1;                 // -1: no limit
  };

  // --- The main thread.

  // Once the start command has returned, before the device thread starts (filters are designed
  // here, out of the start command's time).
  virtual void prepare() {}
  // Before each wait: the work that comes before it, and what to wait on.
  virtual Wait wait() = 0;
  // After each wake-up that is not a stop or a failure.
  virtual void serve() = 0;
  // After each wake-up (final false) and once the thread has halted (final true): the tool's
  // counts.
  virtual void report(bool final) = 0;
  // On the way out, before the device thread halts (also when the work failed).
  virtual void stopping() {}

  // --- The device thread.

  // One device period: no allocation, no locks. Throws ToolError when the device fails for good.
  virtual void period() = 0;

  const WorkerSetup& setup() const { return setup_; }
  ToolLog& log() { return log_; }
  ReopeningDevice& device() { return device_; }

 private:
  ToolLog& log_;
  const WorkerSetup setup_;
  DeviceThread thread_;
  // Raised by the device on each loss and return; given to it, so built before it.
  Wakeup device_changed_;
  ReopeningDevice device_;
  ReopeningDevice::Events events_;
};

}  // namespace sndtools
