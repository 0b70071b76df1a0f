// The work of a sndinput background process: a sound file read as fast as the exchange takes
// it, or a sound device captured in real time by a thread of its own.
#pragma once

#include <memory>

#include "daemon/tool_log.h"
#include "daemon/tool_main.h"

namespace sndtools {

// Opens the source the setup names. Throws ToolError.
std::unique_ptr<Worker> open_capture(const WorkerSetup& setup, ToolLog& log);

}  // namespace sndtools
