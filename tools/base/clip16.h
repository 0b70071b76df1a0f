// Float values to 16-bit samples: rounded to nearest (halves to even) and clipped, as the
// signal paths and the sound devices need them.
#pragma once

#include <cmath>
#include <cstdint>

namespace sndtools {

inline int16_t clip16(float value) {
  float rounded = std::nearbyint(value);
  if (!(rounded >= -32768.0f)) return value > 0 ? 32767 : -32768;  // also catches NaN
  if (rounded > 32767.0f) return 32767;
  return static_cast<int16_t>(rounded);
}

}  // namespace sndtools
