// Reading a sound file into one mono float buffer, through the sound tools' file reader.
#include "sound_file.h"

#include "base/tool_error.h"
#include "measure_error.h"
#include "sound_io/sound_file.h"

namespace measure {

Sound readSound(const std::string& path) {
  try {
    sndtools::SoundFileReader reader(path);
    Sound sound;
    sound.rate = reader.rate();
    std::vector<float> block(4096);
    while (const size_t n = reader.read(block.data(), block.size())) {
      sound.samples.insert(sound.samples.end(), block.begin(), block.begin() + n);
    }
    return sound;
  } catch (const sndtools::ToolError& error) {
    throw MeasureError(error.what());
  }
}

}  // namespace measure
