// The overlap-add stretch engine: every output sample is the sum of the grains
// that cover it, each a stretch of input samples weighted by the window table,
// divided by 1024, truncated toward zero and clipped at +-limit.
#pragma once

#include "tarvo/pass_state.h"
#include "tarvo/stretch_geometry.h"

namespace tarvo {

// Runs one pass from the state's phase and pos (0 and 0 for a new pass) until
// the intake returns with a non-empty key. The flush is called before every
// intake and whenever more than outChunk output samples wait, so the output
// buffer is empty on return.
void runEngine(PassState& state, const StretchGeometry& geometry, const WindowTable& window,
               const Flush& flush, const Intake& intake);

}  // namespace tarvo
