// Reading a sound file into one mono float buffer, through the sound tools' file reader.
#include "sound_file.h"

#include "base/tool_error.h"
#include "measure_error.h"
#include "sound_io/sound_file.h"

namespace measure {

Sound readSound(const std::string& path) {
  try {
    return sndtools::read_whole_sound_file(path);
  } catch (const sndtools::ToolError& error) {
    throw MeasureError(error.what());
  }
}

}  // namespace measure
