// A whole pass from input files to output files: the same input stream cut
// into files in many random ways gives the same output stream, byte for byte:
// the output formula's, up to where the input ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "dsp/stretch_engine.h"
#include "exchange/intake.h"
#include "exchange/stager.h"
#include "exchange_test_support.h"

namespace tarvo {
namespace {

using testing::readWholeFile;
using testing::writeWholeFile;
namespace fs = std::filesystem;

// Stand-ins for the two sound tools, driven from the console's key reads
// (once per pass of the intake's wait): the capture tool puts its next piece
// under the input name, whole, once the previous one has been taken; the
// playback tool sometimes takes the output file away. When every piece has
// been taken, the key "q" ends the pass.
class ToolStandIns {
 public:
  ToolStandIns(const testing::TempDir& dir, std::vector<Bytes> pieces, uint32_t seed)
      : inputFile(dir.file("in.dat")),
        names{dir.file("out.dat"), dir.file("out.tmp")},
        captureScratch_(dir.file("capture.part")),
        pieces_(std::move(pieces)),
        random_(seed) {}

  std::string keyRead() {
    if (coin()) playbackTakes();
    if (fs::exists(inputFile)) return "";
    if (next_ == pieces_.size()) return "q";
    if (coin()) {
      writeWholeFile(captureScratch_, pieces_[next_++]);
      fs::rename(captureScratch_, inputFile);
    }
    return "";
  }

  // What the playback tool has seen, and then whatever is still staged.
  Bytes played() {
    playbackTakes();
    if (fs::exists(names.outputStage)) append(readWholeFile(names.outputStage));
    return played_;
  }

  const std::string inputFile;
  OutputStage names;

 private:
  bool coin() { return std::bernoulli_distribution(0.6)(random_); }
  void append(const Bytes& bytes) { played_.insert(played_.end(), bytes.begin(), bytes.end()); }
  void playbackTakes() {
    if (!fs::exists(names.outputFile)) return;
    append(readWholeFile(names.outputFile));
    fs::remove(names.outputFile);
  }

  std::string captureScratch_;
  std::vector<Bytes> pieces_;
  size_t next_ = 0;
  std::mt19937 random_;
  Bytes played_;
};

// Cuts a stream into pieces of 1 to maxBytes bytes.
std::vector<Bytes> cut(const Bytes& stream, size_t maxBytes, std::mt19937& random) {
  std::vector<Bytes> pieces;
  std::uniform_int_distribution<size_t> size(1, maxBytes);
  for (size_t at = 0; at < stream.size();) {
    const size_t bytes = std::min(size(random), stream.size() - at);
    pieces.emplace_back(stream.begin() + at, stream.begin() + at + bytes);
    at += bytes;
  }
  return pieces;
}

Bytes runPass(const testing::Pass& pass, std::vector<Bytes> pieces, uint32_t seed) {
  testing::TempDir dir;
  ToolStandIns tools(dir, std::move(pieces), seed);
  testing::FakeConsole console;
  console.onReadKey = [&] { return tools.keyRead(); };
  platform::NoWait wait;
  const IntakeContext context{tools.inputFile, &pass.geometry, &console, &wait,
                              [&](PassState& s) { publishOutput(s, tools.names); }};
  PassState state;
  runEngine(
      state, pass.geometry, pass.table, [&](PassState& s) { flushOutput(s, tools.names); },
      [&](PassState& s) { takeInput(s, context); });
  EXPECT_EQ(state.key, "q");
  EXPECT_LE(state.input.size(), size_t{INT16_MAX});
  return tools.played();
}

TEST(FileStream, AnyCutOfTheInputGivesTheSameOutput) {
  struct Case {
    const char* name;
    int16_t factor, period;
    float window, scale;
    int16_t direction, Nprev;
  };
  // Settings whose kept history reaches back far enough for any cut.
  const Case cases[] = {
      {"defaults rx first pass", 3, 24, 1.25f, 1.0f, kModeReceive, 2},
      {"defaults rx later pass", 3, 24, 1.25f, 1.0f, kModeReceive, 90},
      {"defaults tx first pass", 3, 24, 1.25f, 1.0f, kModeTransmit, 2},
      {"factor 1", 1, 24, 1.25f, 1.0f, kModeReceive, 2},
      {"factor 2 period 32 scale 2 tx", 2, 32, 1.5f, 2.0f, kModeTransmit, 96},
      {"factor 4 period 16 rx", 4, 16, 1.0f, 1.0f, kModeReceive, 64},
  };
  std::mt19937 random(2024);
  const Bytes stream = testing::randomStream(9000, random);
  const size_t maxPieces[] = {8192, 8192, 3000, 700, 64, 7};

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::Pass pass = testing::passFor(
        testing::settingsWith(c.factor, c.period, c.window, c.scale), c.direction, c.Nprev);
    // All output the whole stream can give. A pass ends when the last piece
    // leaves the buffer short of `need` samples, which depends on the cut, but
    // by then the engine has come within `need` samples of the stream's end.
    const size_t inputSamples = sampleCount(stream);
    const size_t most = testing::outputsBeforeEnd(pass.geometry, inputSamples);
    const size_t least = testing::outputsBeforeEnd(
        pass.geometry, inputSamples - static_cast<size_t>(pass.geometry.need));
    Bytes expected;
    for (const Sample& out : testing::formulaOutput(pass.geometry, pass.table, stream, most))
      appendSample(expected, out);

    for (size_t maxBytes : maxPieces) {
      SCOPED_TRACE(::testing::Message() << "pieces of up to " << maxBytes << " bytes");
      const Bytes played = runPass(pass, cut(stream, maxBytes, random), random());
      ASSERT_EQ(played.size() % kBytesPerSample, 0u);
      ASSERT_GE(sampleCount(played), least);
      ASSERT_LE(played.size(), expected.size());
      ASSERT_TRUE(std::equal(played.begin(), played.end(), expected.begin()));
    }
  }
}

}  // namespace
}  // namespace tarvo
