// A device lost or back, told in the log and to the operator.
#include "daemon/device_report.h"

namespace sndtools {

void report_device(const ReopeningDevice& device, const std::string& name,
                   ReopeningDevice::Events& seen, ToolLog& log) {
  const ReopeningDevice::Events events = device.events();
  if (events.losses > seen.losses) {
    log.alert("sound device " + name + " lost (" + events.reason +
              "): opening it again every second");
  }
  if (events.returns > seen.returns) {
    log.alert("sound device " + name + " is back: " + device.description());
  }
  seen = events;
}

}  // namespace sndtools
