// sndinput's work on a sound file: the file and a second of silence after it, delivered as fast
// as the exchange takes its files; once the last one has been taken the worker says it is
// through and waits to be stopped.
#pragma once

#include <memory>

#include "daemon/tool_log.h"
#include "daemon/tool_main.h"

namespace sndtools {

// Opens the sound file the setup's endpoint names; refuses a sample rate the resampler does not
// serve. Throws ToolError.
std::unique_ptr<Worker> open_file_capture(const WorkerSetup& setup, ToolLog& log);

}  // namespace sndtools
