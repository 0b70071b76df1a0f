// tarvo-process: the transmit side's speech processor applied to a sound file within a band,
// for the intelligibility bench's SSB.
#include <cstdio>
#include <string>
#include <vector>

#include "band_processing.h"
#include "base/tool_error.h"
#include "process_command.h"
#include "sound_io/sound_file.h"

int main(int argc, char** argv) {
  return sndtools::run_reporting_errors("tarvo-process", [&] {
    const processor::Command command = processor::parseCommand({argv + 1, argv + argc});
    if (command.help) {
      std::fputs(processor::kHelp, stdout);
      return 0;
    }
    sndtools::refuse_output_over_input(command.input, command.output);
    const sndtools::WholeSound in = sndtools::read_whole_sound_file(command.input);
    const std::vector<float> out =
        processor::process(in.samples, in.rate, command.band, command.amount_db);
    sndtools::write_float_wav(command.output, in.rate, out);
    return 0;
  });
}
