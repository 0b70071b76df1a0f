// Computing the grain geometry (StretchGeometry) of one pass: receive
// stretches the input in time by `factor`, transmit compresses it by `factor`.
// Computed in two halves because the sound tools are started between them.
#pragma once

#include <cstdint>

#include "tarvo/settings.h"
#include "tarvo/stretch_geometry.h"

namespace tarvo {

// First half: hopIn, hopOut and keep for a direction (kModeReceive or
// kModeTransmit). Nprev is the tap count in effect before this pass (2 on the
// first pass after start-up). Every integer step is checked in 16 bits.
void computeHops(StretchGeometry& geometry, const Settings& settings, int16_t direction,
                 int16_t Nprev);

// Second half: step, N, need, outChunk and limit.
void finishGeometry(StretchGeometry& geometry, const Settings& settings);

}  // namespace tarvo
