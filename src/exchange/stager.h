// Output staging and publishing: output is appended to the staging file, which
// is given the output file's name whenever the playback tool has taken the
// previous one, by a rename that never replaces.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "platform/activity_wait.h"
#include "platform/file_system.h"
#include "tarvo/pass_state.h"
#include "tarvo/stretch_geometry.h"

namespace tarvo {

// The most the stage holds while the playback tool takes no files: one minute
// of the pass's output at the tools' default base rate of 11025 Hz, that is
// 165375 samples (661500 bytes) at the voice side's decimation 4, and a
// factor times fewer when the output is the radio side's (transmit).
constexpr size_t kStageMinuteSamples = 60 * 11025 / 4;
size_t stageBound(const StretchGeometry& geometry);

struct OutputStage {
  OutputStage() = default;
  OutputStage(std::string file, std::string stageName)
      : outputFile(std::move(file)), outputStage(std::move(stageName)) {}

  std::string outputFile;   // the name the playback tool watches
  std::string outputStage;  // outputFile with "tmp" for its last three characters
  // The staging file this pass created and has not yet published, held open
  // from its creation to its publish: the flushes write through its
  // descriptor, never through the name, so nothing put under the name (a
  // link, another file) is written to, and the file cannot give its identity
  // to another while it is held. Only that file is published. Made from the
  // two names above when the OutputStage is made.
  platform::StageFile stage{outputFile, outputStage};
  // Bytes the stage may hold while the output file waits untaken (0: no
  // bound); past it the oldest samples go.
  size_t bound = kStageMinuteSamples * kBytesPerSample;
  // Told the first time the bound cuts the stage since the playback tool last
  // took a file.
  std::function<void()> notTaking;
  bool notTakingTold = false;
  // Whether the output file's leaving wakes the intake's wait (see the
  // publishOutput that takes the wait).
  bool leavingWatched = true;
};

// Appends the whole output buffer to the staging file (if it holds anything),
// empties it, then publishes.
void flushOutput(PassState& state, OutputStage& output);

// Renames the staging file to the output file under the error trap; nothing
// staged or an existing output file is passed over. While the output file
// waits, a stage past its bound is cut to its newest five sixths, whole
// samples, so it keeps the newest output and stays one valid stream.
void publishOutput(PassState& state, OutputStage& output);

// As above, and has the output file's leaving wake the wait only while the
// stage waits for it: without a stage, the playback tool's take is of no use
// to the intake, and would only wake it.
void publishOutput(PassState& state, OutputStage& output, platform::ActivityWait& wait);

}  // namespace tarvo
