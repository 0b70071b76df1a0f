// Sound files for tarvo-channel: the input read whole as its mono mix through the tools' reader,
// the output written as 32-bit float WAV, so that nothing the channel adds can clip.
#pragma once

#include <string>
#include <vector>

#include "sound_io/sound_file.h"

namespace channel {

// rate: Hz (> 0); samples: the mono mix, full scale -1.0..1.0.
using Sound = sndtools::WholeSound;

// Reads any format libsndfile reads. Throws sndtools::ToolError.
Sound readSound(const std::string& path);

// Creates (or empties) path and writes samples to it as a mono 32-bit float WAV at rate Hz,
// values kept as they are, beyond full scale too. On failure the partial file is removed.
// Throws sndtools::ToolError.
void writeFloatWav(const std::string& path, int rate, const std::vector<float>& samples);

}  // namespace channel
