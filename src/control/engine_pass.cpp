// Wires the engine's flush and intake to the exchange blocks for one pass.
#include "control/engine_pass.h"

#include "dsp/stretch_engine.h"
#include "exchange/intake.h"
#include "exchange/stager.h"
#include "platform/exchange_wait.h"

namespace tarvo {

namespace {

constexpr int kUnwatchedTimeoutMs = 5;
constexpr int kWatchedTimeoutMs = 500;

// Shown once when the playback tool has left its file untaken for as long as
// the stage holds.
constexpr const char* kNotTakingText =
    "sndoutpt is not taking files: only the last minute of output is kept";

}  // namespace

PassRunner enginePass(platform::Console& console) {
  return [&console](PassState& state, const StretchGeometry& geometry, const WindowTable& window,
                    const PassFiles& files) {
    OutputStage names{files.outputFile, files.outputStage};
    names.bound = stageBound(geometry);
    names.notTaking = [&console] {
      console.newLine();
      console.print(kNotTakingText);
      console.newLine();
    };
    // inotify sees the tools' files within about a millisecond; the timeout is
    // a safety net, short only where a directory cannot be watched or a file
    // has come unreported. A long one while watching keeps tarvo from waking
    // between the capture tool's files (one per batch, about 90 ms apart).
    platform::ExchangeWait watch(files.inputFile, files.outputFile, console, kUnwatchedTimeoutMs,
                                 kWatchedTimeoutMs);
    const IntakeContext intake{files.inputFile, &geometry, &console, &watch,
                               [&names, &watch](PassState& s) { publishOutput(s, names, watch); }};
    runEngine(
        state, geometry, window, [&names](PassState& s) { flushOutput(s, names); },
        [&intake](PassState& s) { takeInput(s, intake); });
  };
}

}  // namespace tarvo
