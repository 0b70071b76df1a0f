// The mode loop: status line, tools, geometry, engine, stop sequence, pause,
// keys; every step in this order on every pass.
#include "control/mode_controller.h"

#include <cmath>
#include <optional>

#include "control/number_entry.h"
#include "control/tool_commands.h"
#include "dsp/compute_geometry.h"
#include "dsp/window_table.h"
#include "protocol/exchange_files.h"
#include "tarvo/checked.h"
#include "tarvo/error.h"
#include "tarvo/error_trap.h"
#include "tarvo/number_text.h"

namespace tarvo {

namespace {

constexpr double kSecondsPerDay = 86400.0;
constexpr const char* kEnterKey = "\r";

// The values recomputed at the top of every pass.
struct PassValues {
  int16_t lo;       // lower edge of the narrow band, Hz
  int16_t hi;       // upper edge of the narrow band, Hz
  std::string dec;  // 4 x factor as a command-line word
  std::string fc;   // freq as a command-line word
};

PassValues passValues(const Settings& s) {
  const char* where = "Bandgrenzen";
  if (s.factor == 0) raise(kDivisionByZero, where);
  // The half width in 32-bit float arithmetic, as the settings are floats.
  const float halfWidth = 1050.0f / static_cast<float>(s.factor);
  return {round16(s.freq - halfWidth, where), round16(halfWidth + s.freq, where),
          decimationWord(s.factor), numberText(s.freq)};
}

void printStatusLine(platform::Console& console, int16_t mode, const PassValues& v) {
  if (mode == kModeReceive) {
    console.showLine("        RECEIVING " + numberItem(v.lo) + "to" + numberItem(v.hi) +
                     "-> 400 to 2500 Hz      ");
  } else {
    console.showLine("        TRANSMITTING  400 to 2500 ->" + numberItem(v.lo) + "to" +
                     numberItem(v.hi) + "Hz   ");
  }
}

// A tool that refused its start line (a decimation or centre it does not
// serve, a device it cannot open) has said why on a line of its own; the
// status line's row then says that the pass waits for a key, so it does not
// wait silently. The other tool is stopped at once: half a chain carries no
// audio from end to end, and a capture tool left running would bring byte
// counts onto that row, which say that the audio flows; what it published
// before it stopped is deleted (under the trap, as in the stop sequence). A
// tool that could not be found, or a detached start, is not seen here.
void reportRefusals(PassState& state, const PassFiles& files, ControllerPorts& ports,
                    int captureStatus, int playbackStatus) {
  const bool captureRefused = startRefused(captureStatus);
  const bool playbackRefused = startRefused(playbackStatus);
  std::string tools;
  if (captureRefused) tools = "sndinput";
  if (playbackRefused) tools += tools.empty() ? "sndoutpt" : " and sndoutpt";
  if (tools.empty()) return;
  if (!captureRefused) {
    runToolCommand(ports.runner, kStopCapture);
    for (const std::string* file : {&files.inputFile, &files.inputStage})
      trapped(state, [&] { ports.removeFile(*file); });
  }
  if (!playbackRefused) runToolCommand(ports.runner, kStopPlayback);
  ports.console.showLine("        " + tools + " did not start: press a key   ");
}

// The tools are stopped, the four exchange files deleted (whatever of them is
// there), and one second passes before the key is acted on.
void stopPass(PassState& state, const PassFiles& files, ControllerPorts& ports) {
  runToolCommand(ports.runner, kStopCapture);
  runToolCommand(ports.runner, kStopPlayback);
  for (const std::string* file :
       {&files.inputFile, &files.inputStage, &files.outputFile, &files.outputStage})
    trapped(state, [&] { ports.removeFile(*file); });
  pauseOneSecond(ports.clock);
}

// Only the lower-case letters and Enter count; any other key, an extended one
// too, leaves everything as it is.
void actOnKey(const std::string& key, Settings& settings, platform::Console& console) {
  if (key == kEnterKey) {
    settings.mode = static_cast<int16_t>(3 - settings.mode);
  } else if (key == "q") {
    settings.mode = kModeQuit;
  } else if (key == "b") {
    console.toColumn1();
    settings.factor = enterFactor(console);
  } else if (key == "f") {
    console.toColumn1();
    settings.freq = enterFrequency(console);
  }
}

}  // namespace

std::string stagingName(const std::string& file) {
  std::optional<std::string> stage = protocol::staging_name(file);
  if (!stage) raise(kIllegalCall, "Dateiname zu kurz");
  return *stage;
}

void pauseOneSecond(platform::Clock& clock) {
  const double start = clock.secondsSinceMidnight();
  for (;;) {
    clock.nap();
    double elapsed = clock.secondsSinceMidnight() - start;
    if (elapsed < 0) elapsed += kSecondsPerDay;  // the readings wrapped at midnight
    // Readings carry hundredths; compare in whole hundredths.
    if (std::nearbyint(elapsed * 100.0) >= 100.0) return;
  }
}

void runModeController(Settings& settings, WindowTable window, ControllerPorts& ports) {
  PassState state;
  for (;;) {
    if (settings.mode == kModeQuit) {
      ports.console.newLine();
      return;
    }
    const PassValues values = passValues(settings);
    const int16_t direction = settings.mode;
    StretchGeometry geometry;
    printStatusLine(ports.console, direction, values);
    // The tap count of the table in effect: 2 at first, then the last pass's N.
    computeHops(geometry, settings, direction, static_cast<int16_t>(window.entries.size()));
    const StartCommands commands = startCommands(settings, direction, values.dec, values.fc);
    const int captureStatus =
        runToolCommand(ports.runner, commands.capture, {sideEntry(commands.captureSide)});
    const int playbackStatus =
        runToolCommand(ports.runner, commands.playback, {sideEntry(commands.playbackSide)});

    PassFiles files;
    files.outputFile = settings.outputFile;
    files.outputStage = stagingName(settings.outputFile);
    files.inputFile = settings.inputFile;
    files.inputStage = stagingName(settings.inputFile);
    reportRefusals(state, files, ports, captureStatus, playbackStatus);

    finishGeometry(geometry, settings);
    resetPass(state);
    window = buildWindowTable(geometry.N, settings.scale);

    ports.runPass(state, geometry, window, files);
    stopPass(state, files, ports);
    actOnKey(state.key, settings, ports.console);
  }
}

}  // namespace tarvo
