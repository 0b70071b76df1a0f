// Output staging and publishing: the flush appends to the staging file, the
// publish hands it to the playback tool by a rename that never replaces.
#include "exchange/stager.h"

#include "platform/file_system.h"
#include "tarvo/error_trap.h"

namespace tarvo {

void flushOutput(PassState& state, const OutputNames& names) {
  if (!state.output.empty()) {
    // Appended after the stage's last byte; the open for appending spares
    // asking for the file's size on every flush.
    platform::File stage = platform::openForAppending(names.outputStage);
    stage.append(state.output.data(), state.output.size());
    stage.close();
    state.output.clear();
  }
  publishOutput(state, names);
}

void publishOutput(PassState& state, const OutputNames& names) {
  // The staging file is complete and closed whenever this runs, and the
  // rename gives it the new name in one step, so the playback tool never sees
  // a partly written output file. While the tool has not taken the previous
  // one (58) or nothing is staged (53), the rename fails and is passed over,
  // as every failure is under the error trap.
  passOver(state, platform::tryRenameNoReplace(names.outputStage, names.outputFile));
}

}  // namespace tarvo
