// The six tool command lines, as the tools expect them word for word.
#include "control/tool_commands.h"

#include "tarvo/checked.h"
#include "tarvo/error.h"
#include "tarvo/number_text.h"

namespace tarvo {

namespace {

using protocol::Side;

// The voice side's part of a start line, and the sizes tarvo asks of the tools.
const std::string kVoiceSide = "/dec=" + std::to_string(protocol::kVoiceDecimation) +
                               " /fc=" + std::to_string(protocol::kVoiceCentreHz);
const std::string kChunk = "/chunk=" + std::to_string(protocol::kChunkSamples);
const std::string kMaxSize = "/maxsize=" + std::to_string(protocol::kCaptureFileBytes);

}  // namespace

std::string decimationWord(int16_t factor) {
  return numberText(mul16(protocol::kDecimationPerFactor, factor, "Dezimation"));
}

StartCommands startCommands(const Settings& s, int16_t direction, const std::string& dec,
                            const std::string& fc) {
  const std::string& p = s.prefix;
  const std::string radioSide = "/dec=" + dec + " /fc=" + fc;
  if (direction == kModeReceive) {
    return {p + "sndinput " + radioSide + " " + kChunk + " " + kMaxSize + " /of=" + s.inputFile,
            p + "sndoutpt " + kVoiceSide + " " + kChunk + " /fn=" + s.outputFile, Side::Radio,
            Side::Voice};
  }
  // Transmit; the two blanks before /chunk are part of the line the tool gets.
  return {p + "sndinput " + kVoiceSide + " " + kChunk + " " + kMaxSize + " /of=" + s.inputFile,
          p + "sndoutpt " + radioSide + "  " + kChunk + " /fn=" + s.outputFile, Side::Voice,
          Side::Radio};
}

std::string sideEntry(protocol::Side side) {
  return std::string(protocol::kSideVariable) + "=" + std::string(protocol::side_name(side));
}

int runToolCommand(platform::CommandRunner& runner, const std::string& commandLine,
                   const std::vector<std::string>& environment) {
  if (commandLine.size() > kMaxCommandLine) raise(kIllegalCall, "Befehlszeile zu lang");
  return runner.run(commandLine, environment);
}

bool startRefused(int status) {
  return status != 0 && status != platform::CommandRunner::kNotWaited &&
         status != platform::CommandRunner::kNotRun;
}

}  // namespace tarvo
