// Reading the input through the tools' sound file reader; writing float WAV through libsndfile,
// with the output opened as the tools open it (never blocking on a FIFO or a device).
#include "channel_files.h"

#include <sndfile.h>

#include <cstdio>

#include "base/posix_files.h"
#include "base/tool_error.h"
#include "sound_io/sound_file.h"

namespace channel {

Sound readSound(const std::string& path) {
  return sndtools::read_whole_sound_file(path);
}

void writeFloatWav(const std::string& path, int rate, const std::vector<float>& samples) {
  sndtools::FileDescriptor fd;
  if (const int error = protocol::create_regular_for_writing(path, fd)) {
    throw sndtools::ToolError(sndtools::system_message("cannot create sound file", path, error));
  }
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open_fd(fd.get(), SFM_WRITE, &info, SF_TRUE);
  if (file == nullptr) {
    std::remove(path.c_str());
    throw sndtools::ToolError("cannot create sound file " + path + ": " + sf_strerror(nullptr));
  }
  fd.release();  // libsndfile closes it now
  const auto n = static_cast<sf_count_t>(samples.size());
  std::string failure;
  if (sf_writef_float(file, samples.data(), n) != n) failure = sf_strerror(file);
  const int closed = sf_close(file);
  if (failure.empty() && closed != 0) failure = sf_error_number(closed);
  if (!failure.empty()) {
    std::remove(path.c_str());
    throw sndtools::ToolError("cannot write sound file " + path + ": " + failure);
  }
}

}  // namespace channel
