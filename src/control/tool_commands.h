// The command lines that start and stop the two sound tools, and running one
// through the command runner. The runner takes at most 124 characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/command_runner.h"
#include "protocol/tool_protocol.h"
#include "tarvo/settings.h"

namespace tarvo {

constexpr size_t kMaxCommandLine = 124;

// The stop commands never carry the start prefix.
constexpr const char* kStopCapture = "sndinput /quit";
constexpr const char* kStopPlayback = "sndoutpt /quit";

struct StartCommands {
  std::string capture;   // sndinput, run first
  std::string playback;  // sndoutpt, run second
  protocol::Side captureSide;
  protocol::Side playbackSide;
};

// The text of the radio side's decimation, kDecimationPerFactor x factor,
// checked in 16 bits.
std::string decimationWord(int16_t factor);

// The start lines for a direction (kModeReceive or kModeTransmit). dec is the
// text of 4 x factor, fc the text of freq; the other side of each pass runs at
// the voice side's decimation 4 around 1450 Hz, the middle of the voice band.
// On receive the capture tool faces the radio and the playback tool the
// headset; on transmit the other way about.
StartCommands startCommands(const Settings& settings, int16_t direction, const std::string& dec,
                            const std::string& fc);

// The environment entry that tells a tool the side it faces.
std::string sideEntry(protocol::Side side);

// Runs one line and waits for it, with `environment` added to tarvo's; a line
// over 124 characters is the illegal function call error (5) and is not run.
// Returns the runner's status.
int runToolCommand(platform::CommandRunner& runner, const std::string& commandLine,
                   const std::vector<std::string>& environment = {});

// Whether a start's status says the tool ran and refused to start: it was
// waited for, was found, and did not end normally.
bool startRefused(int status);

}  // namespace tarvo
