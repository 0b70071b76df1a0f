// sndoutpt's device sink: samples played on a sound device in real time by a thread of its own,
// through the play queue, with the push-to-talk keyed ahead of them.
#pragma once

#include <memory>

#include "daemon/tool_log.h"
#include "daemon/tool_main.h"

namespace sndtools {

// Opens the device the setup names and keys the push-to-talk. Throws ToolError.
std::unique_ptr<Worker> open_device_playback(const WorkerSetup& setup, ToolLog& log);

}  // namespace sndtools
