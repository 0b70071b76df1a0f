// Reading a sound file into one mono float buffer, through the sound tools' file reader.
#include "measure_sound.h"

namespace measure {

Sound readSound(const std::string& path) {
  return sndtools::read_whole_sound_file(path);
}

}  // namespace measure
