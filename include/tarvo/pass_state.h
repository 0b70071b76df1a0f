// Part of tarvo's core vocabulary, shared by its control, dsp and exchange code.
// The state one pass shares between the engine, the input intake and the
// output stager: both sample buffers, the engine's indices, the key, the flag.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tarvo/sample_stream.h"

namespace tarvo {

struct PassState {
  Bytes input;            // input samples; at most 32767 bytes
  Bytes output;           // output samples waiting for the flush
  int16_t phase = 0;      // window index of the oldest grain covering the current output
  int16_t pos = 0;        // input index paired with phase
  int16_t k = 0;          // input index of the grain being summed (lowered by a trim)
  std::string key;        // last key read: "", one character, or "\0" + scan code
  int16_t fileFound = 0;  // set by the input probe, cleared by the error trap
};

// The engine's two outside operations. The flush takes the whole output buffer
// away; the intake may trim the input (lowering k and pos by the samples it
// removes) and returns with at least `need` samples buffered or a key.
using Flush = std::function<void(PassState&)>;
using Intake = std::function<void(PassState&)>;

// Empties both buffers and resets the indices for a new pass.
inline void resetPass(PassState& state) {
  state.input.clear();
  state.output.clear();
  state.phase = 0;
  state.pos = 0;
  state.k = 0;
  state.key.clear();
}

}  // namespace tarvo
