// The input intake: trims old samples off the input buffer, then waits for,
// reads and deletes the capture tool's files until `need` samples are
// buffered, publishing output and reading the keyboard on every pass of its
// wait. A key ends it at once. A file whose name the capture tool removed or
// replaced after the read is not taken: the tool publishes it again.
#pragma once

#include <functional>
#include <string>

#include "platform/activity_wait.h"
#include "platform/console.h"
#include "tarvo/pass_state.h"
#include "tarvo/stretch_geometry.h"

namespace tarvo {

struct IntakeContext {
  std::string inputFile;
  const StretchGeometry* geometry;          // keep and need
  platform::Console* console;               // the byte count at column 1, the keyboard
  platform::ActivityWait* wait;             // blocks one pass of the wait
  std::function<void(PassState&)> publish;  // publishes staged output
};

void takeInput(PassState& state, const IntakeContext& context);

}  // namespace tarvo
