// The engine from memory over a stream file, with the settings of tarvo's
// options, on a first pass: all the output it can make from that stream.
// Usage: soak_reference STREAM OUTPUT [tarvo options, e.g. /tx /factor=4]
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "control/startup.h"
#include "dsp/compute_geometry.h"
#include "dsp/stretch_engine.h"
#include "dsp/window_table.h"
#include "tarvo/checked.h"
#include "tarvo/error.h"
#include "tarvo/sample_stream.h"

namespace {

using namespace tarvo;

// Pieces of an odd size, so samples are split across them as the capture
// tool's files may split them; the output must not depend on it.
constexpr size_t kPieceBytes = 4093;

int run(const char* streamPath, const char* outputPath, const std::string& options) {
  std::ifstream in(streamPath, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "soak_reference: cannot read %s\n", streamPath);
    return 2;
  }
  const Bytes stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream out(outputPath, std::ios::binary | std::ios::trunc);
  if (!out) {
    std::fprintf(stderr, "soak_reference: cannot write %s\n", outputPath);
    return 2;
  }

  const Settings settings = parseCommandTail(options);
  StretchGeometry g;
  // A first pass after start-up: the tap count in effect is the start-up table's.
  computeHops(g, settings, settings.mode,
              static_cast<int16_t>(initialWindowTable().entries.size()));
  finishGeometry(g, settings);
  const WindowTable table = buildWindowTable(g.N, settings.scale);

  int64_t outputSamples = 0;
  size_t next = 0;
  const Flush flush = [&](PassState& s) {
    out.write(reinterpret_cast<const char*>(s.output.data()),
              static_cast<std::streamsize>(s.output.size()));
    outputSamples += static_cast<int64_t>(s.output.size() / kBytesPerSample);
    s.output.clear();
  };
  // The intake's trim and fill. Once the stream is used up, the engine goes
  // on while the buffer holds a sample after k, and the key ends it when none
  // is left: the output is as long as any pass over this stream can make it.
  // (tarvo's pass ends at the first fill that falls short of `need`, so its
  // output may stop up to need - keep input samples earlier.)
  const Intake intake = [&](PassState& s) {
    const int16_t length = to16(static_cast<int32_t>(s.input.size()), "Eingabe");
    if (length >= mul16(g.keep, kBytesPerSample, "Eingabe")) {
      const auto drop = static_cast<int16_t>(length / kBytesPerSample - g.keep);
      s.k = sub16(s.k, drop, "Eingabe");
      s.pos = sub16(s.pos, drop, "Eingabe");
      s.input.erase(s.input.begin(), s.input.begin() + drop * kBytesPerSample);
    }
    while (s.input.size() < static_cast<size_t>(g.need) * kBytesPerSample) {
      if (next == stream.size()) {
        if (s.input.size() <= static_cast<size_t>(s.k) * kBytesPerSample + kBytesPerSample)
          s.key.assign(1, 'q');
        return;
      }
      const size_t piece = std::min(kPieceBytes, stream.size() - next);
      s.input.insert(s.input.end(), stream.begin() + static_cast<std::ptrdiff_t>(next),
                     stream.begin() + static_cast<std::ptrdiff_t>(next + piece));
      next += piece;
    }
  };
  PassState state;
  resetPass(state);
  runEngine(state, g, table, flush, intake);
  out.close();
  if (!out) {
    std::fprintf(stderr, "soak_reference: writing %s failed\n", outputPath);
    return 2;
  }
  std::printf(
      "input_samples=%zu output_samples=%" PRId64 " taps=%d hop_in=%d hop_out=%d keep=%d need=%d\n",
      stream.size() / kBytesPerSample, outputSamples, g.N, g.hopIn, g.hopOut, g.keep, g.need);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: soak_reference STREAM OUTPUT [tarvo options]\n");
    return 2;
  }
  try {
    return run(argv[1], argv[2], commandTail(argc - 2, argv + 2));
  } catch (const tarvo::Error& error) {
    std::fprintf(stderr, "soak_reference: %s (%s)\n", error.what(), error.where().c_str());
    return 1;
  }
}
