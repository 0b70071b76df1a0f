// tarvo-channel's sound files, through the tools' reader and float WAV writer.
#include "channel_files.h"

#include "sound_io/sound_file.h"

namespace channel {

Sound readSound(const std::string& path) {
  return sndtools::read_whole_sound_file(path);
}

void writeFloatWav(const std::string& path, int rate, const std::vector<float>& samples) {
  sndtools::write_float_wav(path, rate, samples);
}

}  // namespace channel
