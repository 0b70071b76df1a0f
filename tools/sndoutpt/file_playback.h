// sndoutpt's file sink: the samples written into a sound file as the files arrive, with the
// push-to-talk keyed while there is something to play, as on a device.
#pragma once

#include <memory>

#include "daemon/tool_log.h"
#include "daemon/tool_main.h"

namespace sndtools {

// Opens the sound file the setup's endpoint names and keys the push-to-talk. Throws ToolError.
std::unique_ptr<Worker> open_file_playback(const WorkerSetup& setup, ToolLog& log);

}  // namespace sndtools
