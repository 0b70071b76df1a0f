// The log lines and the operator's line for a sound device that went away or came back, each
// told once, from the main thread of a tool.
#pragma once

#include <string>

#include "daemon/tool_log.h"
#include "sound_io/reopening_device.h"

namespace sndtools {

// Tells of what happened to device since seen, named as the operator named it, and updates
// seen.
void report_device(const ReopeningDevice& device, const std::string& name,
                   ReopeningDevice::Events& seen, ToolLog& log);

}  // namespace sndtools
