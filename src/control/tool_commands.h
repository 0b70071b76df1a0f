// The command lines that start and stop the two sound tools, and running one
// through the command runner. The runner takes at most 124 characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/command_runner.h"
#include "tarvo/settings.h"

namespace tarvo {

constexpr size_t kMaxCommandLine = 124;

// The stop commands never carry the start prefix.
constexpr const char* kStopCapture = "sndinput /quit";
constexpr const char* kStopPlayback = "sndoutpt /quit";

struct StartCommands {
  std::string capture;   // sndinput, run first
  std::string playback;  // sndoutpt, run second
};

// The start lines for a direction (kModeReceive or kModeTransmit). dec is the
// text of 4 x factor, fc the text of freq; the other side of each pass runs at
// decimation 4 around 1450 Hz, the middle of the voice band.
StartCommands startCommands(const Settings& settings, int16_t direction, const std::string& dec,
                            const std::string& fc);

// Runs one line and waits for it; a line over 124 characters is the illegal
// function call error (5) and is not run.
void runToolCommand(platform::CommandRunner& runner, const std::string& commandLine);

}  // namespace tarvo
