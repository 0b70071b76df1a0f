// The work of a sndoutpt background process: samples written into a sound file as they arrive,
// or played on a sound device in real time by a thread of its own.
#pragma once

#include <memory>

#include "daemon/tool_log.h"
#include "daemon/tool_main.h"

namespace sndtools {

// Opens the sink the setup names. Throws ToolError.
std::unique_ptr<Worker> open_playback(const WorkerSetup& setup, ToolLog& log);

}  // namespace sndtools
