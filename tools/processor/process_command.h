// The command line of tarvo-process, IN OUT [--amount DB] [--band LO HI], checked before any
// work starts.
#pragma once

#include <string>
#include <vector>

#include "band_processing.h"

namespace processor {

extern const char* const kHelp;

struct Command {
  bool help = false;  // --help was given: print kHelp, do nothing else
  std::string input, output;
  double amount_db;  // SpeechProcessor::kDefaultAmountDb unless given
  Band band{300, 2700};
};

// Parses the arguments after the program's name. Options are "--name value" ("--band" takes
// two), names in any case, each given once. Throws sndtools::ToolError of kind Usage with a
// one-line message.
Command parseCommand(const std::vector<std::string>& args);

}  // namespace processor
