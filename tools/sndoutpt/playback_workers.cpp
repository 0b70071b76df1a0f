// The work of a sndoutpt background process: the choice between playback into a sound file
// (file_playback.h) and on a sound device (device_playback.h).
#include "sndoutpt/playback_workers.h"

#include "sndoutpt/device_playback.h"
#include "sndoutpt/file_playback.h"

namespace sndtools {

std::unique_ptr<Worker> open_playback(const WorkerSetup& setup, ToolLog& log) {
  if (setup.endpoint.kind == Endpoint::Kind::File) return open_file_playback(setup, log);
  return open_device_playback(setup, log);
}

}  // namespace sndtools
