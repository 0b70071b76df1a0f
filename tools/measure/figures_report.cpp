// The measuring tool's two reports of its figures: text for people, JSON for scripts.
#include "figures_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace measure {
namespace {

std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// Text as a JSON string: quotes, backslashes and control characters escaped, other bytes as
// they are.
std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A figure as a JSON number with every digit a double holds, or null when it is not finite.
std::string jsonNumber(double value) {
  return std::isfinite(value) ? format("%.17g", value) : "null";
}

double gainDb(const Intelligibility& m) {
  return 20.0 * std::log10(m.gain);
}

// The figure a request asks for: STOI or ESTOI, over all bands or the voice bands.
double value(const IntelligibilityFigure& r) {
  const StoiFigures& f = r.bands == Bands::kAll ? r.result.figures : r.result.voiceFigures;
  return r.extended ? f.estoi : f.stoi;
}

}  // namespace

std::string textReport(const Figures& figures) {
  std::string out;
  if (!figures.files.empty()) {
    size_t width = 4;
    for (const auto& f : figures.files) width = std::max(width, f.file.size());
    char line[160];
    std::snprintf(line, sizeof line, "%-*s  %9s  %-18s  %s\n", static_cast<int>(width), "file",
                  "duration", "99% power band", "peak");
    out += line;
    for (const auto& f : figures.files) {
      char bandText[32] = "no power";
      if (f.band) {
        std::snprintf(bandText, sizeof bandText, "%5.0f .. %5.0f Hz", f.band->loHz, f.band->hiHz);
      }
      char peakText[32] = "silent";
      if (std::isfinite(f.peakDbfs))
        std::snprintf(peakText, sizeof peakText, "%6.1f dBFS", f.peakDbfs);
      std::snprintf(line, sizeof line, "  %7.2f s  %-18s  %s\n", f.durationSeconds, bandText,
                    peakText);
      out += f.file + std::string(width - f.file.size(), ' ') + line;
    }
  }
  if (figures.similarity) {
    const SimilarityFigure& s = *figures.similarity;
    char line[96];
    std::snprintf(line, sizeof line, " band-limited to %.0f..%.0f Hz, delay %.3f s\n", kVoiceLoHz,
                  kVoiceHiHz, s.result.delaySeconds);
    out += format("similarity %.3f", s.result.correlation) + " of " + s.test + " to " +
           s.reference + line;
  }
  for (const auto& r : figures.intelligibility) {
    const double gain = gainDb(r.result);
    char line[96];
    std::snprintf(line, sizeof line, ", delay %.4f s, gain %+.1f dB: %.4f\n", r.result.delaySeconds,
                  std::fabs(gain) < 0.05 ? 0.0 : gain, value(r));
    out += std::string(r.bands == Bands::kVoice ? "voice-band " : "") +
           (r.extended ? "estoi" : "stoi") + " of " + r.test + " against " + r.clean + line;
  }
  return out;
}

std::string jsonReport(const Figures& figures) {
  std::string out = "{\"files\": [";
  for (size_t i = 0; i < figures.files.size(); ++i) {
    const FileFigures& f = figures.files[i];
    out += std::string(i ? ", " : "") + "{\"file\": " + jsonString(f.file) +
           ", \"duration_s\": " + jsonNumber(f.durationSeconds) +
           ", \"band_lo_hz\": " + (f.band ? jsonNumber(f.band->loHz) : "null") +
           ", \"band_hi_hz\": " + (f.band ? jsonNumber(f.band->hiHz) : "null") +
           ", \"peak_dbfs\": " + jsonNumber(f.peakDbfs) + "}";
  }
  out += "], \"similarity\": ";
  if (figures.similarity) {
    const SimilarityFigure& s = *figures.similarity;
    out += "{\"reference\": " + jsonString(s.reference) + ", \"test\": " + jsonString(s.test) +
           ", \"correlation\": " + jsonNumber(s.result.correlation) +
           ", \"delay_s\": " + jsonNumber(s.result.delaySeconds) + "}";
  } else {
    out += "null";
  }
  out += ", \"intelligibility\": [";
  for (size_t i = 0; i < figures.intelligibility.size(); ++i) {
    const IntelligibilityFigure& r = figures.intelligibility[i];
    out += std::string(i ? ", " : "") + "{\"measure\": " + (r.extended ? "\"estoi\"" : "\"stoi\"") +
           ", \"clean\": " + jsonString(r.clean) + ", \"test\": " + jsonString(r.test) +
           ", \"value\": " + jsonNumber(value(r)) +
           ", \"delay_s\": " + jsonNumber(r.result.delaySeconds) +
           ", \"gain_db\": " + jsonNumber(gainDb(r.result)) +
           ", \"bands\": " + (r.bands == Bands::kAll ? "\"all\"" : "\"voice\"") + "}";
  }
  return out + "]}\n";
}

}  // namespace measure
