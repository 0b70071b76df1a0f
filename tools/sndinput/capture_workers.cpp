// The work of a sndinput background process: the choice between capture from a sound file
// (file_capture.h) and from a sound device (device_capture.h).
#include "sndinput/capture_workers.h"

#include "sndinput/device_capture.h"
#include "sndinput/file_capture.h"

namespace sndtools {

std::unique_ptr<Worker> open_capture(const WorkerSetup& setup, ToolLog& log) {
  if (setup.endpoint.kind == Endpoint::Kind::File) {
    return open_file_capture(setup, log);
  }
  return open_device_capture(setup, log);
}

}  // namespace sndtools
