// Parsing tarvo-process's command line: two files, the amount and the band, numbers in their
// ranges.
#include "process_command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "base/ascii_case.h"
#include "base/decimal_text.h"
#include "base/tool_error.h"
#include "signal_path/speech_processor.h"

namespace processor {

const char* const kHelp =
    "Usage: tarvo-process IN OUT [--amount DB] [--band LO HI]\n"
    "\n"
    "Applies the speech processor of sndoutpt's transmit side (SNDTOOLS_PROCESSOR) to a real\n"
    "sound, so that SSB on the bench gets the same processing as tarvo's narrow band: the\n"
    "analytic signal of IN within LO..HI Hz is brought to a level the amount sets, its peaks\n"
    "limited 1 dB below full scale by a look-ahead limiter in two stages with a low-pass to the\n"
    "band and an equaliser between them (which brings the band's long-term spectrum back to\n"
    "IN's, so that the limiting does not fill a weak part of it). IN is any sound file\n"
    "libsndfile reads (several channels are taken as their mono mix) at 1000..768000 Hz and at\n"
    "most 2^25 frames (11.6 minutes at 48 kHz), its samples finite numbers within +-10^6; OUT,\n"
    "not IN itself, is written as a mono 32-bit float WAV at the same rate, as many samples as\n"
    "IN and aligned with it, under a temporary name beside it that replaces it once complete.\n"
    "Option names match in any case.\n"
    "\n"
    "  --amount DB    how hard the limiter is driven, 1..24 dB (default 16, as\n"
    "                 SNDTOOLS_PROCESSOR=on): the loud syllables are brought to 14 dB below\n"
    "                 full scale plus DB\n"
    "  --band LO HI   the band processed, Hz, 0 < LO < HI (default 300 2700, SSB's): passed\n"
    "                 whole, and stopped by 60 dB from a tenth of its width beyond either edge\n"
    "                 (60 and 2940 Hz by default), which must lie below half the file's rate\n"
    "  --help         this text\n"
    "\n"
    "Exit status: 0 when OUT was written, 2 for a usage error, 1 when a file cannot be read\n"
    "or written.\n"
    "\n"
    "Example: tarvo-process voice.wav processed.wav --amount 16 --band 300 2700\n";

namespace {

using sndtools::equals_ignoring_case;
using sndtools::usage_error;

double number(const std::string& option, const std::string& text, double lo, double hi) {
  const std::optional<double> value = sndtools::parse_decimal(text);
  if (!value || *value < lo || *value > hi) {
    char range[96];
    std::snprintf(range, sizeof range, " needs a number from %g to %g, not '", lo, hi);
    throw usage_error(option + range + text + "'");
  }
  return *value;
}

}  // namespace

Command parseCommand(const std::vector<std::string>& args) {
  Command command;
  command.amount_db = sndtools::SpeechProcessor::kDefaultAmountDb;
  if (std::any_of(args.begin(), args.end(),
                  [](const std::string& arg) { return equals_ignoring_case(arg, "--help"); })) {
    command.help = true;
    return command;
  }
  std::vector<std::string> files;
  bool amount = false, band = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](const std::string& option) {
      if (i + 1 == args.size()) throw usage_error(option + " needs a value");
      return args[++i];
    };
    if (equals_ignoring_case(arg, "--amount")) {
      if (amount) throw usage_error("--amount is given twice");
      amount = true;
      command.amount_db =
          number("--amount", value("--amount"), sndtools::SpeechProcessor::kMinAmountDb,
                 sndtools::SpeechProcessor::kMaxAmountDb);
    } else if (equals_ignoring_case(arg, "--band")) {
      if (band) throw usage_error("--band is given twice");
      band = true;
      command.band.lo_hz = number("--band", value("--band"), 0, 1e6);
      command.band.hi_hz = number("--band", value("--band"), 0, 1e6);
      if (!(command.band.lo_hz > 0 && command.band.lo_hz < command.band.hi_hz)) {
        throw usage_error("--band needs 0 < LO < HI");
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw usage_error("unknown option " + arg + " (see --help)");
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2) throw usage_error("needs IN and OUT (see --help)");
  command.input = files[0];
  command.output = files[1];
  return command;
}

}  // namespace processor
