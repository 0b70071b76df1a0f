// tarvo-process: the transmit side's speech processor applied to a sound file within a band,
// for the intelligibility bench's SSB.
#include <cstdio>
#include <string>
#include <vector>

#include "band_processing.h"
#include "base/tool_error.h"
#include "channel_files.h"
#include "process_command.h"

int main(int argc, char** argv) {
  return sndtools::run_reporting_errors("tarvo-process", [&] {
    const processor::Command command = processor::parseCommand({argv + 1, argv + argc});
    if (command.help) {
      std::fputs(processor::kHelp, stdout);
      return 0;
    }
    const channel::Sound in = channel::readSound(command.input);
    const std::vector<float> out =
        processor::process(in.samples, in.rate, command.band, command.amount_db);
    channel::writeFloatWav(command.output, in.rate, out);
    return 0;
  });
}
