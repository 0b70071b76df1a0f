// tarvo-measure: prints duration, 99% power band and peak level of sound files, the similarity
// of a processed voice to its reference after aligning their delay, and its STOI or ESTOI, as
// text or as JSON.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "base/tool_error.h"
#include "figures_report.h"
#include "measure_sound.h"
#include "measures.h"
#include "stoi.h"

namespace {

constexpr double kBandFraction = 0.99;

constexpr const char* kHelp =
    "Usage: tarvo-measure [FILE...] [--similarity REFERENCE TEST] [--stoi CLEAN TEST]\n"
    "                     [--estoi CLEAN TEST] [--delay SECONDS] [--voice-bands] [--json]\n"
    "\n"
    "Measures sound files (WAV or any other format libsndfile reads; several channels are\n"
    "taken as their mono mix). A file is refused when it claims a rate beyond 1000..768000 Hz\n"
    "or more than 2^25 frames (11.6 minutes at 48 kHz), or holds a sample that is not a\n"
    "finite number (NaN or infinite) or lies beyond +-10^6 (120 dB above full scale).\n"
    "\n"
    "  FILE...          one table line per file: its duration, the band holding 99% of its\n"
    "                   power (0.5% cut from each side of its power spectrum) and its peak\n"
    "                   level in dB below full scale\n"
    "  --similarity REFERENCE TEST\n"
    "                   the correlation (-1..1) of the log-power spectrograms of TEST and of\n"
    "                   REFERENCE band-limited to 400..2500 Hz, at the delay of TEST where it\n"
    "                   is highest; both files at one sample rate\n"
    "  --stoi CLEAN TEST\n"
    "                   the short-time objective intelligibility of TEST against CLEAN\n"
    "                   (STOI, Taal et al. 2011; 1 for a faithful copy, lower the less\n"
    "                   intelligible), after aligning the delay of TEST (up to 5 s beyond\n"
    "                   the difference of their lengths) and its level; both files at one\n"
    "                   sample rate, at least 0.4 s of voice\n"
    "  --estoi CLEAN TEST\n"
    "                   the same with extended STOI (Jensen and Taal 2016), which also\n"
    "                   weighs how the bands' envelopes move together\n"
    "  --delay SECONDS  for --stoi and --estoi: TEST lags CLEAN by this much (negative: leads)\n"
    "                   instead of the delay found, and its level is set by power; for a\n"
    "                   mistuned or fading signal, whose waveform no longer follows CLEAN's\n"
    "  --voice-bands    for --stoi and --estoi: after each figure, the same measure over only\n"
    "                   the nine one-third-octave bands centred from 378 to 2400 Hz (of the 15\n"
    "                   from 150 Hz), where a voice narrowed to 400..2500 Hz has its power;\n"
    "                   the bands it leaves empty, which the standard figure weighs alike,\n"
    "                   are left out\n"
    "  --json           the same figures as one JSON object on one line, for scripts: \"files\"\n"
    "                   (\"file\", \"duration_s\", \"band_lo_hz\", \"band_hi_hz\", "
    "\"peak_dbfs\"),\n"
    "                   \"similarity\" (\"reference\", \"test\", \"correlation\", \"delay_s\") "
    "and\n"
    "                   \"intelligibility\" (\"measure\", \"clean\", \"test\", \"value\", "
    "\"delay_s\",\n"
    "                   \"gain_db\", \"bands\": \"all\" or \"voice\"), every figure at full\n"
    "                   precision, null where there is none\n"
    "  --help           this text\n"
    "\n"
    "Exit status: 0 when every figure was printed, 2 for a usage error, 1 when a file cannot\n"
    "be read or measured.\n"
    "\n"
    "Example: tarvo-measure in.wav out.wav --similarity in.wav out.wav --stoi in.wav out.wav\n";

// One --stoi or --estoi request.
struct IntelligibilityRequest {
  bool extended;  // ESTOI rather than STOI
  std::string clean, test;
};

struct Request {
  std::vector<std::string> files;
  std::string reference, test;  // empty unless --similarity was given
  std::vector<IntelligibilityRequest> intelligibility;
  std::optional<double> delaySeconds;  // --delay
  bool voiceBands = false;             // --voice-bands
  bool json = false;
};

Request parse(int argc, char** argv) {
  using sndtools::usage_error;
  Request request;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--similarity") {
      if (i + 2 >= argc) throw usage_error("--similarity needs REFERENCE and TEST");
      request.reference = argv[++i];
      request.test = argv[++i];
    } else if (arg == "--stoi" || arg == "--estoi") {
      if (i + 2 >= argc) throw usage_error(arg + " needs CLEAN and TEST");
      request.intelligibility.push_back({arg == "--estoi", argv[i + 1], argv[i + 2]});
      i += 2;
    } else if (arg == "--delay") {
      if (i + 1 >= argc) throw usage_error("--delay needs SECONDS");
      const std::string text = argv[++i];
      char* end = nullptr;
      const double value = std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0' || !std::isfinite(value) || std::fabs(value) > 60.0) {
        throw usage_error("--delay needs seconds from -60 to 60, not " + text);
      }
      request.delaySeconds = value;
    } else if (arg == "--voice-bands") {
      request.voiceBands = true;
    } else if (arg == "--json") {
      request.json = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw usage_error("unknown option " + arg + " (see --help)");
    } else {
      request.files.push_back(arg);
    }
  }
  if (request.files.empty() && request.reference.empty() && request.intelligibility.empty()) {
    throw usage_error("nothing to measure (see --help)");
  }
  return request;
}

// Measures every request in order. The text goes out part by part as its figures are found
// (every file is read before the table, so that an unreadable one leaves no half table); the
// JSON object once all are.
void measureAll(const Request& request) {
  const auto emit = [&request](const measure::Figures& part) {
    if (!request.json) std::fputs(measure::textReport(part).c_str(), stdout);
  };
  measure::Figures all, part;
  for (const auto& f : request.files) {
    const measure::Sound sound = measure::readSound(f);
    part.files.push_back({f, measure::durationSeconds(sound),
                          measure::powerBand(sound.samples, sound.rate, kBandFraction),
                          measure::peakDbfs(sound.samples)});
  }
  emit(part);
  all.files = std::move(part.files);
  if (!request.reference.empty()) {
    part = {};
    part.similarity = {request.reference, request.test,
                       measure::similarity(measure::readSound(request.reference),
                                           measure::readSound(request.test))};
    emit(part);
    all.similarity = part.similarity;
  }
  // Both figures of a pair come from one computation, kept for a following request on the
  // same two files.
  const IntelligibilityRequest* last = nullptr;
  measure::Intelligibility m;
  for (const auto& r : request.intelligibility) {
    if (last == nullptr || r.clean != last->clean || r.test != last->test) {
      m = measure::intelligibility(measure::readSound(r.clean), measure::readSound(r.test), 5.0,
                                   request.delaySeconds);
      last = &r;
    }
    part = {};
    part.intelligibility.push_back({r.extended, measure::Bands::kAll, r.clean, r.test, m});
    if (request.voiceBands) {
      part.intelligibility.push_back({r.extended, measure::Bands::kVoice, r.clean, r.test, m});
    }
    emit(part);
    all.intelligibility.insert(all.intelligibility.end(), part.intelligibility.begin(),
                               part.intelligibility.end());
  }
  if (request.json) std::fputs(measure::jsonReport(all).c_str(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
  }
  return sndtools::run_reporting_errors("tarvo-measure", [&] {
    measureAll(parse(argc, argv));
    return 0;
  });
}
