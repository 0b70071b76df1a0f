// Output staging and publishing: output is appended to the staging file, which
// is given the output file's name whenever the playback tool has taken the
// previous one, by a rename that never replaces.
#pragma once

#include <string>

#include "platform/file_system.h"
#include "tarvo/pass_state.h"

namespace tarvo {

struct OutputStage {
  std::string outputFile;   // the name the playback tool watches
  std::string outputStage;  // outputFile with "tmp" for its last three characters
  // The staging file this pass created and has not yet published, held open
  // from its creation to its publish: the flushes write through its
  // descriptor, never through the name, so nothing put under the name (a
  // link, another file) is written to, and the file cannot give its identity
  // to another while it is held. Only that file is published. Made from the
  // two names above when the OutputStage is made.
  platform::StageFile stage{outputFile, outputStage};
};

// Appends the whole output buffer to the staging file (if it holds anything),
// empties it, then publishes.
void flushOutput(PassState& state, OutputStage& output);

// Renames the staging file to the output file under the error trap; nothing
// staged or an existing output file is passed over.
void publishOutput(PassState& state, OutputStage& output);

}  // namespace tarvo
