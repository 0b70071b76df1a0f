// Sound files for tarvo-channel: the input read whole as its mono mix through the tools' reader,
// the output written as 32-bit float WAV, so that nothing the channel adds can clip.
#pragma once

#include <string>
#include <vector>

#include "sound_io/sound_file.h"

namespace channel {

// rate: Hz (> 0); samples: the mono mix, full scale -1.0..1.0.
using Sound = sndtools::WholeSound;

// Reads any format libsndfile reads, refusing what read_whole_sound_file refuses (a rate or a
// length beyond the served, a sample that is not a finite number). Throws sndtools::ToolError.
Sound readSound(const std::string& path);

// Writes samples as a mono 32-bit float WAV at rate Hz, values kept as they are, beyond full
// scale too, under a temporary name renamed over path once complete: on failure path stays as
// it was. Throws sndtools::ToolError.
void writeFloatWav(const std::string& path, int rate, const std::vector<float>& samples);

}  // namespace channel
