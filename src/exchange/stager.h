// Output staging and publishing: output is appended to the staging file, which
// is given the output file's name whenever the playback tool has taken the
// previous one, by a rename that never replaces.
#pragma once

#include <string>

#include "tarvo/pass_state.h"

namespace tarvo {

struct OutputNames {
  std::string outputFile;   // the name the playback tool watches
  std::string outputStage;  // outputFile with "tmp" for its last three characters
};

// Appends the whole output buffer to the staging file (if it holds anything),
// empties it, then publishes.
void flushOutput(PassState& state, const OutputNames& names);

// Renames the staging file to the output file under the error trap; a missing
// stage or an existing output file is passed over.
void publishOutput(PassState& state, const OutputNames& names);

}  // namespace tarvo
