// A device worker's run: the thread started and always halted, the wait on named wake-ups, the
// device's events and the counts told after each.
#include "daemon/device_worker.h"

#include "base/tool_error.h"

namespace sndtools {

DeviceWorker::DeviceWorker(const WorkerSetup& setup, ToolLog& log, PcmDevice::Direction direction)
    : log_(log),
      setup_(setup),
      device_(
          setup.endpoint.name, direction, setup.rate, [this] { return thread_.halting(); },
          device_changed_) {
  log_.write((direction == PcmDevice::Direction::Capture ? "source: " : "sink: ") +
             device_.description());
}

int DeviceWorker::run(StopSignals& stop) {
  try {
    prepare();
    thread_.start([this] {
      while (!thread_.halting()) period();
    });
    for (;;) {
      const Wait next = wait();
      const unsigned ready = wait_readable({stop.fd(), thread_.failure_fd(), device_changed_.fd(),
                                            next.fds[0], next.fds[1], next.fds[2]},
                                           next.timeout_ms);
      if ((ready & 1u) != 0 || thread_.failed()) break;
      device_changed_.clear();
      serve();
      report_device(device_, setup_.endpoint.name, events_, log_);
      report(false);
    }
  } catch (...) {
    stopping();
    thread_.halt();
    throw;
  }
  stopping();
  thread_.halt();
  report(true);
  if (thread_.failed()) throw ToolError("sound device failed: " + thread_.error());
  return 0;
}

}  // namespace sndtools
