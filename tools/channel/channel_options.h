// The command line of tarvo-channel, IN OUT and the channel's options, all checked before any
// work starts; and the one line --verbose prints.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "channel_model.h"

namespace channel {

extern const char* const kHelp;

struct Command {
  bool help = false;  // --help was given: print kHelp, do nothing else
  std::string input, output;
  Conditions conditions;
  bool verbose = false;
};

// Parses the arguments after the program's name. Options are "--name value" or "--name=value";
// names and keywords match in any case; each option may be given once. --fading sets a
// profile's delay and Doppler spread, --delay-ms and --doppler-hz override either (fading with
// the other at 0 when no profile is given). Throws sndtools::ToolError of kind Usage with a
// one-line message.
Command parseCommand(const std::vector<std::string>& args);

// What was applied to how much audio, for --verbose (one line, no newline).
std::string describe(const Command& command, const Received& received, int rate);

}  // namespace channel
