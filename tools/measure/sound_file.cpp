// Reading a sound file into one mono float buffer, through the sound tools' file reader.
#include "sound_file.h"

#include <utility>

#include "base/tool_error.h"
#include "measure_error.h"
#include "sound_io/sound_file.h"

namespace measure {

Sound readSound(const std::string& path) {
  try {
    sndtools::WholeSound sound = sndtools::read_whole_sound_file(path);
    return {sound.rate, std::move(sound.samples)};
  } catch (const sndtools::ToolError& error) {
    throw MeasureError(error.what());
  }
}

}  // namespace measure
