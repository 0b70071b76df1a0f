// tarvo-measure: prints duration, 99% power band and peak level of sound files, the similarity
// of a processed voice to its reference after aligning their delay, and its STOI or ESTOI.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "measure_error.h"
#include "measures.h"
#include "sound_file.h"
#include "stoi.h"

namespace {

constexpr double kBandFraction = 0.99;

constexpr const char* kHelp =
    "Usage: tarvo-measure [FILE...] [--similarity REFERENCE TEST] [--stoi CLEAN TEST]\n"
    "                     [--estoi CLEAN TEST]\n"
    "\n"
    "Measures sound files (WAV or any other format libsndfile reads; several channels are\n"
    "taken as their mono mix).\n"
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
    "  --help           this text\n"
    "\n"
    "Example: tarvo-measure in.wav out.wav --similarity in.wav out.wav --stoi in.wav out.wav\n";

// One --stoi or --estoi request.
struct Intelligibility {
  bool extended;  // ESTOI rather than STOI
  std::string clean, test;
};

struct Request {
  std::vector<std::string> files;
  std::string reference, test;  // empty unless --similarity was given
  std::vector<Intelligibility> intelligibility;
  std::optional<double> delaySeconds;  // --delay
};

Request parse(int argc, char** argv) {
  Request request;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--similarity") {
      if (i + 2 >= argc) throw measure::MeasureError("--similarity needs REFERENCE and TEST");
      request.reference = argv[++i];
      request.test = argv[++i];
    } else if (arg == "--stoi" || arg == "--estoi") {
      if (i + 2 >= argc) throw measure::MeasureError(arg + " needs CLEAN and TEST");
      request.intelligibility.push_back({arg == "--estoi", argv[i + 1], argv[i + 2]});
      i += 2;
    } else if (arg == "--delay") {
      if (i + 1 >= argc) throw measure::MeasureError("--delay needs SECONDS");
      const std::string text = argv[++i];
      char* end = nullptr;
      const double value = std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0' || !std::isfinite(value) || std::fabs(value) > 60.0) {
        throw measure::MeasureError("--delay needs seconds from -60 to 60, not " + text);
      }
      request.delaySeconds = value;
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw measure::MeasureError("unknown option " + arg + " (see --help)");
    } else {
      request.files.push_back(arg);
    }
  }
  if (request.files.empty() && request.reference.empty() && request.intelligibility.empty()) {
    throw measure::MeasureError("nothing to measure (see --help)");
  }
  return request;
}

// Reads every file before printing, so that an unreadable one leaves no half table.
void printTable(const std::vector<std::string>& files) {
  std::vector<std::string> rows;
  size_t width = 4;
  for (const auto& f : files) width = std::max(width, f.size());
  const int w = static_cast<int>(width);
  for (const auto& f : files) {
    const measure::Sound sound = measure::readSound(f);
    const auto band = measure::powerBand(sound.samples, sound.rate, kBandFraction);
    const double peak = measure::peakDbfs(sound.samples);
    char bandText[32] = "no power";
    if (band) std::snprintf(bandText, sizeof bandText, "%5.0f .. %5.0f Hz", band->loHz, band->hiHz);
    char peakText[32] = "silent";
    if (std::isfinite(peak)) std::snprintf(peakText, sizeof peakText, "%6.1f dBFS", peak);
    char figures[96];
    std::snprintf(figures, sizeof figures, "  %7.2f s  %-18s  %s\n",
                  measure::durationSeconds(sound), bandText, peakText);
    rows.push_back(f + std::string(width - f.size(), ' ') + figures);
  }
  std::printf("%-*s  %9s  %-18s  %s\n", w, "file", "duration", "99% power band", "peak");
  for (const auto& row : rows) std::fputs(row.c_str(), stdout);
}

// One line per request ending in the figure, so that scripts can take its last word. Both
// figures come from one computation, kept for a following request on the same two files.
void printIntelligibility(const std::vector<Intelligibility>& requests,
                          std::optional<double> delaySeconds) {
  const Intelligibility* last = nullptr;
  measure::Intelligibility m;
  for (const auto& r : requests) {
    if (last == nullptr || r.clean != last->clean || r.test != last->test) {
      m = measure::intelligibility(measure::readSound(r.clean), measure::readSound(r.test), 5.0,
                                   delaySeconds);
      last = &r;
    }
    const double gainDb = 20.0 * std::log10(m.gain);
    std::printf("%s of %s against %s, delay %.4f s, gain %+.1f dB: %.4f\n",
                r.extended ? "estoi" : "stoi", r.test.c_str(), r.clean.c_str(), m.delaySeconds,
                std::fabs(gainDb) < 0.05 ? 0.0 : gainDb,
                r.extended ? m.figures.estoi : m.figures.stoi);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
  }
  try {
    const Request request = parse(argc, argv);
    if (!request.files.empty()) printTable(request.files);
    if (!request.reference.empty()) {
      const measure::Similarity s = measure::similarity(measure::readSound(request.reference),
                                                        measure::readSound(request.test));
      std::printf("similarity %.3f of %s to %s band-limited to %.0f..%.0f Hz, delay %.3f s\n",
                  s.correlation, request.test.c_str(), request.reference.c_str(),
                  measure::kVoiceLoHz, measure::kVoiceHiHz, s.delaySeconds);
    }
    printIntelligibility(request.intelligibility, request.delaySeconds);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarvo-measure: %s\n", e.what());
    return 1;
  }
  return 0;
}
