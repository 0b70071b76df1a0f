// Output staging and publishing: the flush appends to the staging file, the
// publish hands it to the playback tool by a rename that never replaces.
#include "exchange/stager.h"

#include "platform/file_system.h"
#include "tarvo/error.h"
#include "tarvo/error_trap.h"

namespace tarvo {

namespace {

// A stage past its bound while the playback tool takes nothing is cut to its
// newest five sixths: rewritten every ten seconds of a minute's bound rather
// than on every flush. What goes is whole samples from the stage's start,
// which is where the previous published file ended, so the stage stays one
// valid stream.
void keepWithinBound(OutputStage& output) {
  const size_t staged = output.stage.stagedBytes();
  if (output.bound == 0 || staged <= output.bound) return;
  const size_t sample = static_cast<size_t>(kBytesPerSample);
  const size_t target = output.bound - output.bound / 6;
  const size_t dropped = (staged - target + sample - 1) / sample * sample;
  output.stage.keepLast(staged - dropped);
  if (!output.notTakingTold) {
    output.notTakingTold = true;
    if (output.notTaking) output.notTaking();
  }
}

}  // namespace

size_t stageBound(const StretchGeometry& geometry) {
  // The output runs at the voice side's rate on receive (hopOut >= hopIn) and
  // at hopOut / hopIn of it on transmit.
  size_t samples = kStageMinuteSamples;
  if (geometry.hopIn > geometry.hopOut && geometry.hopOut > 0)
    samples = samples * static_cast<size_t>(geometry.hopOut) / static_cast<size_t>(geometry.hopIn);
  return samples * static_cast<size_t>(kBytesPerSample);
}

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
  const int error = output.stage.tryPublish();
  passOver(state, error);
  if (error == 0) output.notTakingTold = false;  // taken again: a later stall is told anew
  if (error == kFileExists) keepWithinBound(output);
}

void publishOutput(PassState& state, OutputStage& output, platform::ActivityWait& wait) {
  publishOutput(state, output);
  const bool waits = output.stage.isOpen();
  if (waits == output.leavingWatched) return;
  output.leavingWatched = waits;
  wait.watchOutput(waits);
  // The output file may have left between the try and the watch: once more,
  // watched now, so that a leaving after this try wakes the wait.
  if (waits) publishOutput(state, output);
}

}  // namespace tarvo
