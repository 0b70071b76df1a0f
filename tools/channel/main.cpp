// tarvo-channel: degrades a sound file the way an HF SSB channel does (fading, frequency
// offset, noise), for comparing the intelligibility of voice systems on one channel.
#include <cstdio>
#include <string>
#include <vector>

#include "base/tool_error.h"
#include "channel_files.h"
#include "channel_model.h"
#include "channel_options.h"
#include "sound_io/sound_file.h"

int main(int argc, char** argv) {
  return sndtools::run_reporting_errors("tarvo-channel", [&] {
    const channel::Command command = channel::parseCommand({argv + 1, argv + argc});
    if (command.help) {
      std::fputs(channel::kHelp, stdout);
      return 0;
    }
    sndtools::refuse_output_over_input(command.input, command.output);
    const channel::Sound in = channel::readSound(command.input);
    const channel::Received out = channel::simulate(in.samples, in.rate, command.conditions);
    channel::writeFloatWav(command.output, in.rate, out.samples);
    if (command.verbose) {
      std::fprintf(stderr, "tarvo-channel: %s\n", channel::describe(command, out, in.rate).c_str());
    }
    return 0;
  });
}
