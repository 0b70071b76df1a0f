// How tarvo-measure prints its figures: the table and lines people read, or one JSON object
// that scripts read (every figure at full precision, no figure taken from a text).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "measures.h"
#include "stoi.h"

namespace measure {

// The figures of one FILE argument.
struct FileFigures {
  std::string file;
  double durationSeconds = 0.0;
  std::optional<Band> band;  // none for a signal without power
  double peakDbfs = 0.0;     // -infinity for silence
};

// The figure of one --stoi or --estoi request, over all bands or over the voice bands.
struct IntelligibilityFigure {
  bool extended = false;  // ESTOI rather than STOI
  Bands bands = Bands::kAll;
  std::string clean, test;
  Intelligibility result;
};

struct SimilarityFigure {
  std::string reference, test;
  Similarity result;
};

struct Figures {
  std::vector<FileFigures> files;
  std::optional<SimilarityFigure> similarity;
  std::vector<IntelligibilityFigure> intelligibility;
};

// The text: a table with one line per file, then one line for the similarity and one per
// intelligibility figure (those over the voice bands labelled "voice-band stoi" or "voice-band
// estoi"), each ending in its figure.
std::string textReport(const Figures& figures);

// One JSON object with the members "files" (objects with "file", "duration_s", "band_lo_hz",
// "band_hi_hz", "peak_dbfs"; null for no band or silence), "similarity" (null or an object
// with "reference", "test", "correlation", "delay_s") and "intelligibility" (objects with
// "measure" "stoi" or "estoi", "clean", "test", "value", "delay_s", "gain_db", "bands" "all" or
// "voice"), and a newline.
std::string jsonReport(const Figures& figures);

}  // namespace measure
