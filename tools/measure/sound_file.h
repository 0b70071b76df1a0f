// Reading a sound file (any format libsndfile reads) as one channel of float samples at
// full scale 1.0; files with several channels are taken as their mono mix.
#pragma once

#include <string>
#include <vector>

namespace measure {

struct Sound {
  int rate = 0;                // sample rate, Hz (> 0)
  std::vector<float> samples;  // mono mix, full scale -1.0..1.0
};

// Reads the whole file; throws MeasureError when it cannot be opened or read.
Sound readSound(const std::string& path);

}  // namespace measure
