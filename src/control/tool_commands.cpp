// The six tool command lines, as the tools expect them word for word.
#include "control/tool_commands.h"

#include "tarvo/error.h"

namespace tarvo {

StartCommands startCommands(const Settings& s, int16_t direction, const std::string& dec,
                            const std::string& fc) {
  const std::string& p = s.prefix;
  if (direction == kModeReceive) {
    return {
        p + "sndinput /dec=" + dec + " /fc=" + fc + " /chunk=512 /maxsize=8192 /of=" + s.inputFile,
        p + "sndoutpt /dec=4 /fc=1450 /chunk=512 /fn=" + s.outputFile};
  }
  // Transmit; the two blanks before /chunk are part of the line the tool gets.
  return {p + "sndinput /dec=4 /fc=1450 /chunk=512 /maxsize=8192 /of=" + s.inputFile,
          p + "sndoutpt /dec=" + dec + " /fc=" + fc + "  /chunk=512 /fn=" + s.outputFile};
}

void runToolCommand(platform::CommandRunner& runner, const std::string& commandLine) {
  if (commandLine.size() > kMaxCommandLine) raise(kIllegalCall, "Befehlszeile zu lang");
  runner.run(commandLine);
}

}  // namespace tarvo
