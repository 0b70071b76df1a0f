// Output staging and publishing: the flush appends to the staging file, the
// publish hands it to the playback tool by a rename that never replaces.
#include "exchange/stager.h"

#include "platform/file_system.h"
#include "tarvo/error.h"
#include "tarvo/error_trap.h"

namespace tarvo {

void flushOutput(PassState& state, OutputStage& output) {
  if (!state.output.empty()) {
    // Appended after the stage's last byte, through the descriptor held since
    // the stage was created; the first flush after a publish creates the next
    // stage, removing whatever was left under its name.
    output.stage.append(state.output.data(), state.output.size());
    state.output.clear();
  }
  publishOutput(state, output);
}

void publishOutput(PassState& state, OutputStage& output) {
  // The staging file holds every flushed byte whenever this runs, and the
  // rename gives it the new name in one step, so the playback tool never sees
  // a partly written output file. While the tool has not taken the previous
  // one (58) or nothing is staged (53), the rename fails and is passed over,
  // as every failure is under the error trap. Published, or no longer under
  // the staging name (removed or replaced by another program), the stage is
  // closed and the next flush begins a new one.
  passOver(state, output.stage.tryPublish());
}

}  // namespace tarvo
