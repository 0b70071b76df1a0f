// tarvo-measure: prints duration, 99% power band and peak level of sound files, and the
// similarity of a processed voice to its reference after aligning their delay.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "measure_error.h"
#include "measures.h"
#include "sound_file.h"

namespace {

constexpr double kBandFraction = 0.99;

constexpr const char* kHelp =
    "Usage: tarvo-measure [FILE...] [--similarity REFERENCE TEST]\n"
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
    "  --help           this text\n"
    "\n"
    "Example: tarvo-measure in.wav out.wav --similarity in.wav out.wav\n";

struct Request {
  std::vector<std::string> files;
  std::string reference, test;  // empty unless --similarity was given
};

Request parse(int argc, char** argv) {
  Request request;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--similarity") {
      if (i + 2 >= argc) throw measure::MeasureError("--similarity needs REFERENCE and TEST");
      request.reference = argv[++i];
      request.test = argv[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw measure::MeasureError("unknown option " + arg + " (see --help)");
    } else {
      request.files.push_back(arg);
    }
  }
  if (request.files.empty() && request.reference.empty()) {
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
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarvo-measure: %s\n", e.what());
    return 1;
  }
  return 0;
}
