// Reading a sound file for measuring (any format libsndfile reads) as one channel of float
// samples at full scale 1.0; files with several channels are taken as their mono mix.
#pragma once

#include <string>

#include "sound_io/sound_file.h"

namespace measure {

// rate: Hz (> 0); samples: the mono mix, full scale -1.0..1.0.
using Sound = sndtools::WholeSound;

// Reads the whole file; throws MeasureError when it cannot be opened or read, or is refused as
// read_whole_sound_file refuses (a rate or length beyond the served, a sample that is not a
// finite number).
Sound readSound(const std::string& path);

}  // namespace measure
