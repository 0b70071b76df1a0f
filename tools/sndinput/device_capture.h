// sndinput's device source: a sound device captured in real time by a thread of its own, its
// samples published as capture files by time.
#pragma once

#include <memory>

#include "daemon/tool_log.h"
#include "daemon/tool_main.h"

namespace sndtools {

// Opens the device the setup names. Throws ToolError.
std::unique_ptr<Worker> open_device_capture(const WorkerSetup& setup, ToolLog& log);

}  // namespace sndtools
