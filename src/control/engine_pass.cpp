// Wires the engine's flush and intake to the exchange blocks for one pass.
#include "control/engine_pass.h"

#include "dsp/stretch_engine.h"
#include "exchange/intake.h"
#include "exchange/stager.h"
#include "platform/directory_watch.h"

namespace tarvo {

PassRunner enginePass(platform::Console& console) {
  return [&console](PassState& state, const StretchGeometry& geometry, const WindowTable& window,
                    const PassFiles& files) {
    const OutputNames names{files.outputFile, files.outputStage};
    platform::DirectoryWatch watch({files.inputFile, files.outputFile}, console);
    const IntakeContext intake{files.inputFile, &geometry, &console, &watch,
                               [&names](PassState& s) { publishOutput(s, names); }};
    runEngine(
        state, geometry, window, [&names](PassState& s) { flushOutput(s, names); },
        [&intake](PassState& s) { takeInput(s, intake); });
  };
}

}  // namespace tarvo
