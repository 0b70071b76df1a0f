// Parsing tarvo-channel's command line: exact numbers in their ranges, keywords in any case.
#include "channel_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

#include "base/ascii_case.h"
#include "base/decimal_text.h"
#include "base/tool_error.h"

namespace channel {

const char* const kHelp =
    "Usage: tarvo-channel IN OUT [options]\n"
    "\n"
    "Degrades receiver audio the way an HF SSB channel does. IN is any sound file libsndfile\n"
    "reads, at 1000..768000 Hz and at most 2^25 frames (11.6 minutes at 48 kHz), its samples\n"
    "finite numbers within +-10^6 (several channels are taken as their mono mix); OUT, not\n"
    "IN itself, is written as a mono 32-bit float WAV at the same rate, so that nothing\n"
    "clips, under a temporary name beside it that replaces it once complete. The channel\n"
    "applies, in this order, fading and a frequency offset (both on the analytic signal, as\n"
    "on the radio signal), then noise at the receiver, its level set from the clean input.\n"
    "Option names and words match in any case.\n"
    "\n"
    "  --snr DB          add white Gaussian noise for DB dB SNR (-50..100) in 3000 Hz: its\n"
    "                    total power over 0..rate/2 is the signal power / 10^(DB/10) x\n"
    "                    (rate/2) / 3000; without --snr no noise\n"
    "  --power average|peak\n"
    "                    the signal power for --snr: average, the input's mean power over the\n"
    "                    whole file (default), or peak, its peak envelope power (the largest\n"
    "                    |analytic signal|^2, which an SSB transmitter's power limit applies\n"
    "                    to; a file that starts or ends abruptly reads higher there)\n"
    "  --offset HZ       shift every component by HZ Hz, -2000..2000 (the receiver tuned HZ\n"
    "                    low)\n"
    "  --drift HZ_PER_S  a drifting receiver: the offset grows linearly from --offset (or 0) by\n"
    "                    HZ_PER_S Hz each second over the file, -100..100\n"
    "  --fading none|good|moderate|poor\n"
    "                    two-path Watterson fading, the ITU-R F.1487 profiles (delay / Doppler\n"
    "                    spread): good 0.5 ms / 0.1 Hz, moderate 1 ms / 0.5 Hz, poor 2 ms /\n"
    "                    1 Hz; default none. Two paths of equal mean power, mean power gain 1\n"
    "  --delay-ms MS     the second path's delay, 0..20 ms, instead of the profile's\n"
    "  --doppler-hz HZ   each path's Doppler spread (two-sigma width of its Gaussian spectrum),\n"
    "                    0..20 Hz, instead of the profile's. At 0 the paths are fixed, weights\n"
    "                    (1+j)/2 and (1-j)/2: with delay 0 the signal passes unchanged\n"
    "  --seed N          seed of the noise and of each path's fading, 0..2^64-1 (default 1); the\n"
    "                    noise samples depend only on N, not on the signal or other options\n"
    "  --verbose         print one line of what was applied on standard error\n"
    "  --help            this text\n"
    "\n"
    "Example: tarvo-channel voice.wav received.wav --fading moderate --offset 50 --snr 6\n";

namespace {

using sndtools::equals_ignoring_case;
using sndtools::usage_error;

double number(const std::string& option, std::string_view text, double lo, double hi,
              const char* unit) {
  const std::optional<double> value = sndtools::parse_decimal(text);
  if (!value) {
    throw usage_error(option + " needs a number of " + unit + ", not '" + std::string(text) + "'");
  }
  if (*value < lo || *value > hi) {
    char range[96];
    std::snprintf(range, sizeof range, " is out of range %g..%g %s", lo, hi, unit);
    throw usage_error(option + " " + std::string(text) + range);
  }
  return *value;
}

uint64_t seedNumber(std::string_view text) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    throw usage_error("--seed needs a whole number 0..2^64-1, not '" + std::string(text) + "'");
  }
  return value;
}

}  // namespace

Command parseCommand(const std::vector<std::string>& args) {
  Command command;
  for (const std::string& arg : args) {
    if (equals_ignoring_case(arg, "--help")) {
      command.help = true;
      return command;
    }
  }

  std::vector<std::string> positional;
  std::vector<std::string> seen;
  std::optional<Fading> profile;
  std::optional<double> delayMs, dopplerHz;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    // "--name=value" or "--name value"; the name in lower case from here on.
    const size_t equals = arg.find('=');
    std::string name = arg.substr(0, equals);
    std::transform(name.begin(), name.end(), name.begin(), [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    std::optional<std::string> inlineValue;
    if (equals != std::string::npos) inlineValue = arg.substr(equals + 1);

    static const char* const kOptions[] = {"--verbose",  "--snr",        "--power",
                                           "--offset",   "--drift",      "--fading",
                                           "--delay-ms", "--doppler-hz", "--seed"};
    if (std::find(std::begin(kOptions), std::end(kOptions), name) == std::end(kOptions)) {
      throw usage_error("unknown option " + arg + " (see --help)");
    }
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
      throw usage_error(name + " is given twice");
    }
    seen.push_back(name);

    if (name == "--verbose") {
      if (inlineValue) throw usage_error("--verbose takes no value");
      command.verbose = true;
      continue;
    }
    std::string value;
    if (inlineValue) {
      value = *inlineValue;
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      throw usage_error(name + " needs a value (see --help)");
    }

    Conditions& s = command.conditions;
    if (name == "--snr") {
      s.snrDb = number(name, value, kMinSnrDb, kMaxSnrDb, "dB");
    } else if (name == "--power") {
      if (equals_ignoring_case(value, "average")) {
        s.power = PowerReference::Average;
      } else if (equals_ignoring_case(value, "peak")) {
        s.power = PowerReference::Peak;
      } else {
        throw usage_error("--power must be average or peak, not '" + value + "'");
      }
    } else if (name == "--offset") {
      s.offsetHz = number(name, value, -kMaxOffsetHz, kMaxOffsetHz, "Hz");
    } else if (name == "--drift") {
      s.driftHzPerS = number(name, value, -kMaxDriftHzPerS, kMaxDriftHzPerS, "Hz/s");
    } else if (name == "--fading") {
      for (const char* word : {"good", "moderate", "poor"}) {
        if (equals_ignoring_case(value, word)) profile = fadingProfile(word);
      }
      if (!profile && !equals_ignoring_case(value, "none")) {
        throw usage_error("--fading must be none, good, moderate or poor, not '" + value + "'");
      }
    } else if (name == "--delay-ms") {
      delayMs = number(name, value, 0.0, kMaxDelayMs, "ms");
    } else if (name == "--doppler-hz") {
      dopplerHz = number(name, value, 0.0, kMaxDopplerHz, "Hz");
    } else {
      s.seed = seedNumber(value);
    }
  }

  if (positional.size() != 2) {
    throw usage_error(positional.size() < 2
                          ? "needs IN and OUT sound files (see --help)"
                          : "too many files: " + positional[2] + " (only IN and OUT; see --help)");
  }
  command.input = positional[0];
  command.output = positional[1];
  if (profile || delayMs || dopplerHz) {
    Fading fading = profile.value_or(Fading{});
    if (delayMs) fading.delayMs = *delayMs;
    if (dopplerHz) fading.dopplerHz = *dopplerHz;
    command.conditions.fading = fading;
  }
  return command;
}

std::string describe(const Command& command, const Received& received, int rate) {
  const Conditions& s = command.conditions;
  char text[512];
  int used =
      std::snprintf(text, sizeof text,
                    "%.2f s at %d Hz:", static_cast<double>(received.samples.size()) / rate, rate);
  auto add = [&](const char* format, auto... values) {
    if (used >= 0 && static_cast<size_t>(used) < sizeof text) {
      used +=
          std::snprintf(text + used, sizeof text - static_cast<size_t>(used), format, values...);
    }
  };
  if (s.fading) {
    add(" fading %g ms / %g Hz,", s.fading->delayMs, s.fading->dopplerHz);
  } else {
    add(" no fading,");
  }
  add(" offset %+g Hz,", s.offsetHz);
  if (s.driftHzPerS != 0.0) add(" drift %+g Hz/s,", s.driftHzPerS);
  if (s.snrDb) {
    add(" noise for %g dB SNR in 3000 Hz (%s power %.1f dB, noise %.1f dB re full scale^2),",
        *s.snrDb, s.power == PowerReference::Peak ? "peak envelope" : "average",
        10.0 * std::log10(received.signalPower), 10.0 * std::log10(received.noisePower));
  } else {
    add(" no noise,");
  }
  float peak = 0.0f;
  for (float v : received.samples) peak = std::max(peak, std::fabs(v));
  add(" seed %llu; output peak %.1f dBFS", static_cast<unsigned long long>(s.seed),
      peak > 0.0f ? 20.0 * std::log10(peak) : -INFINITY);
  return text;
}

}  // namespace channel
