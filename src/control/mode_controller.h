// The program's main loop: one receive or transmit pass after another, each
// with its status line, freshly started sound tools, the stretch engine run
// until a key, the tools stopped, the exchange files cleared away and a one
// second pause; then the key is acted on: Enter swaps the direction, "b" and
// "f" ask for a new bandwidth factor or centre frequency, "q" quits, and any
// other key starts the same direction again.
#pragma once

#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/command_runner.h"
#include "platform/console.h"
#include "tarvo/pass_state.h"
#include "tarvo/settings.h"
#include "tarvo/stretch_geometry.h"

namespace tarvo {

// The four exchange files of a pass.
struct PassFiles {
  std::string inputFile;    // the capture tool's files arrive under this name
  std::string inputStage;   // inputFile with "tmp" for its last three characters
  std::string outputFile;   // the playback tool takes files under this name
  std::string outputStage;  // outputFile with "tmp" for its last three characters
};

// Runs the stretch engine over the exchange files until it returns with a key
// in state.key (the real one is enginePass()).
using PassRunner = std::function<void(PassState& state, const StretchGeometry& geometry,
                                      const WindowTable& window, const PassFiles& files)>;

// Deletes one file; raises tarvo::Error when it cannot (the stop sequence
// passes that over).
using FileRemover = std::function<void(const std::string& path)>;

// What the loop works with outside itself.
struct ControllerPorts {
  platform::Console& console;
  platform::CommandRunner& runner;
  platform::Clock& clock;
  PassRunner runPass;
  FileRemover removeFile;
};

// Runs passes from settings.mode until "q", then prints an empty line and
// returns. window is the table in effect before the first pass (its size is
// the tap count the first pass's history is computed with). Errors are
// tarvo::Error and end the loop.
void runModeController(Settings& settings, WindowTable window, ControllerPorts& ports);

// file without its last three characters, followed by "tmp"; a name under
// three characters is the illegal function call error (5).
std::string stagingName(const std::string& file);

// Waits until one second of the clock has passed, also across midnight,
// napping between the readings.
void pauseOneSecond(platform::Clock& clock);

}  // namespace tarvo
