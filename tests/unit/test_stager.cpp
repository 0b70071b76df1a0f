// Output staging and publishing over a temporary directory: appending to the
// stage, publishing only when the output file is gone, and the failures that
// are passed over or stop the program.
#include "exchange/stager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "exchange_test_support.h"
#include "tarvo/error.h"

namespace tarvo {
namespace {

using testing::readWholeFile;
using testing::writeWholeFile;
namespace fs = std::filesystem;

Bytes chunk(uint8_t fill, size_t bytes = 260) {
  return Bytes(bytes, fill);
}

class Stager : public ::testing::Test {
 protected:
  Stager() { names = {dir.file("out.dat"), dir.file("out.tmp")}; }

  void flush(const Bytes& bytes) {
    state.output = bytes;
    flushOutput(state, names);
    EXPECT_TRUE(state.output.empty());
  }

  // Flushes with the output file untaken, then takes it, then stalls again.
  void stallWithBound(size_t bound);

  testing::TempDir dir;
  OutputStage names;
  PassState state;
};

TEST_F(Stager, FlushPublishesAtOnceWhenNoOutputFileWaits) {
  flush(chunk(1));
  EXPECT_EQ(readWholeFile(names.outputFile), chunk(1));
  EXPECT_FALSE(fs::exists(names.outputStage));
}

TEST_F(Stager, FlushesPileUpWhileTheOutputFileWaits) {
  const Bytes waiting = chunk(9, 40);
  writeWholeFile(names.outputFile, waiting);
  flush(chunk(1));
  flush(chunk(2));
  flush(chunk(3));
  EXPECT_EQ(readWholeFile(names.outputFile), waiting);
  Bytes piled = chunk(1);
  for (uint8_t fill : {2, 3}) {
    const Bytes more = chunk(fill);
    piled.insert(piled.end(), more.begin(), more.end());
  }
  EXPECT_EQ(readWholeFile(names.outputStage), piled);
  EXPECT_EQ(piled.size(), 780u);

  fs::remove(names.outputFile);  // the playback tool takes its file
  publishOutput(state, names);
  EXPECT_EQ(readWholeFile(names.outputFile), piled);
  EXPECT_FALSE(fs::exists(names.outputStage));
}

// Records what the intake's wait is asked to watch; `onWatch` stands for what
// the playback tool does at the moment the watch of the output file resumes.
class WatchLog : public platform::ActivityWait {
 public:
  void wait() override {}
  void watchOutput(bool watched) override {
    asked.push_back(watched);
    if (watched && onWatch) onWatch();
  }
  std::vector<bool> asked;
  std::function<void()> onWatch;
};

TEST_F(Stager, TheOutputFilesLeavingIsWatchedOnlyWhileTheStageWaits) {
  WatchLog wait;
  publishOutput(state, names, wait);  // nothing staged: its leaving is of no use
  EXPECT_EQ(wait.asked, std::vector<bool>{false});

  writeWholeFile(names.outputFile, chunk(9, 40));
  flush(chunk(1));
  publishOutput(state, names, wait);
  publishOutput(state, names, wait);  // still waiting: asked once
  EXPECT_EQ(wait.asked, (std::vector<bool>{false, true}));
  EXPECT_TRUE(fs::exists(names.outputStage));

  fs::remove(names.outputFile);
  publishOutput(state, names, wait);
  EXPECT_EQ(readWholeFile(names.outputFile), chunk(1));
  EXPECT_EQ(wait.asked, (std::vector<bool>{false, true, false}));
}

TEST_F(Stager, AnOutputFileTakenJustBeforeTheWatchResumesIsNotWaitedFor) {
  WatchLog wait;
  publishOutput(state, names, wait);
  writeWholeFile(names.outputFile, chunk(9, 40));
  flush(chunk(1));
  // Taken after the publish failed and before the watch was back: no event
  // would ever tell of it.
  wait.onWatch = [this] { fs::remove(names.outputFile); };
  publishOutput(state, names, wait);
  EXPECT_EQ(readWholeFile(names.outputFile), chunk(1));
  EXPECT_FALSE(fs::exists(names.outputStage));
}

TEST_F(Stager, EmptyFlushLeavesTheStageAloneButPublishes) {
  flush({});
  EXPECT_FALSE(fs::exists(names.outputStage));
  EXPECT_FALSE(fs::exists(names.outputFile));

  writeWholeFile(names.outputFile, chunk(9));
  flush(chunk(5));
  fs::remove(names.outputFile);
  flush({});
  EXPECT_EQ(readWholeFile(names.outputFile), chunk(5));
  EXPECT_FALSE(fs::exists(names.outputStage));
}

// Only the stage this pass created is appended to and published: a file or a link put under
// the staging name is a leftover, replaced by a new stage and never written through.
TEST_F(Stager, OnlyItsOwnStageIsWrittenAndPublished) {
  const std::string victim = dir.file("victim");
  writeWholeFile(victim, chunk(6, 4));
  struct Case {
    const char* what;
    std::function<void()> plant;
    bool plantsLink;
  };
  const Case cases[] = {
      {"a file left from elsewhere", [&] { writeWholeFile(names.outputStage, chunk(7, 4)); },
       false},
      {"a link to another file", [&] { fs::create_symlink(victim, names.outputStage); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(names.outputFile);
    fs::remove(names.outputStage);
    c.plant();
    publishOutput(state, names);  // not ours: not published
    EXPECT_FALSE(fs::exists(names.outputFile));

    writeWholeFile(names.outputFile, chunk(9, 2));  // the tool has not taken its file yet
    flush(chunk(1));
    EXPECT_FALSE(fs::is_symlink(names.outputStage));
    EXPECT_EQ(readWholeFile(names.outputStage), chunk(1));

    // Replaced during the pass: what stands there now is neither written nor
    // published, and the flush after that begins a new stage in its place.
    fs::remove(names.outputStage);
    c.plant();
    fs::remove(names.outputFile);
    flush(chunk(2));
    EXPECT_FALSE(fs::exists(names.outputFile));
    EXPECT_EQ(readWholeFile(names.outputStage), chunk(c.plantsLink ? 6 : 7, 4));
    writeWholeFile(names.outputFile, chunk(9, 2));
    flush(chunk(3));
    EXPECT_FALSE(fs::is_symlink(names.outputStage));
    EXPECT_EQ(readWholeFile(names.outputStage), chunk(3));
    EXPECT_EQ(readWholeFile(victim), chunk(6, 4));
  }
}

TEST_F(Stager, SomethingElseUnderTheStagingNameStops) {
  fs::create_directory(names.outputStage);
  state.output = chunk(1);
  EXPECT_EQ(testing::errorOf([&] { flushOutput(state, names); }), kPathFileAccess);
  EXPECT_TRUE(fs::is_directory(names.outputStage));
}

TEST_F(Stager, PublishWithNothingStagedPassesOver) {
  state.fileFound = 1;
  publishOutput(state, names);
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_EQ(state.fileFound, 0);  // the trapped file-not-found clears the flag
}

TEST_F(Stager, FlushIntoAMissingDirectoryStops) {
  names = {dir.file("gone/out.dat"), dir.file("gone/out.tmp")};
  state.output = chunk(1);
  try {
    flushOutput(state, names);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), kPathNotFound);
  }
}

// Samples numbered from `first` on, each one's I and Q its number, so any cut
// shows where it fell.
Bytes numberedSamples(uint16_t first, size_t count) {
  Bytes bytes;
  for (size_t i = 0; i < count; ++i) {
    const uint16_t n = static_cast<uint16_t>(first + i);
    for (int half = 0; half < 2; ++half) {
      bytes.push_back(static_cast<uint8_t>(n & 0xff));
      bytes.push_back(static_cast<uint8_t>(n >> 8));
    }
  }
  return bytes;
}

// While the output file waits untaken, the stage keeps only its newest samples
// within the bound: whole samples, in order, the newest last; the first cut is
// told once, and again only after the tool has taken a file since. A bound of
// no whole number of samples cuts whole samples all the same.
TEST_F(Stager, StageWithNoTakerStaysWithinItsBound) {
  for (const size_t bound : {size_t{4000}, size_t{4002}}) {
    SCOPED_TRACE(bound);
    stallWithBound(bound);
  }
}

void Stager::stallWithBound(size_t bound) {
  names = {dir.file("out.dat"), dir.file("out.tmp")};
  names.bound = bound;
  int told = 0;
  names.notTaking = [&told] { ++told; };
  writeWholeFile(names.outputFile, chunk(9, 40));
  uint16_t next = 0;
  for (int i = 0; i < 100; ++i, next += 65) {
    flush(numberedSamples(next, 65));
    const Bytes staged = readWholeFile(names.outputStage);
    ASSERT_LE(staged.size(), bound);
    ASSERT_EQ(staged.size() % 4, 0u);
    const size_t samples = staged.size() / 4;
    ASSERT_EQ(staged, numberedSamples(static_cast<uint16_t>(next + 65 - samples), samples));
  }
  EXPECT_EQ(told, 1);
  EXPECT_EQ(readWholeFile(names.outputFile), chunk(9, 40));
  EXPECT_FALSE(fs::exists(names.outputStage + ".cut"));

  fs::remove(names.outputFile);  // taken at last: the kept samples go out whole
  const Bytes kept = readWholeFile(names.outputStage);
  publishOutput(state, names);
  EXPECT_EQ(readWholeFile(names.outputFile), kept);
  for (int i = 0; i < 100; ++i, next += 65) flush(numberedSamples(next, 65));
  EXPECT_EQ(told, 2);  // a new stall is told anew
  fs::remove(names.outputFile);
  fs::remove(names.outputStage);
}

TEST(StageBound, OneMinuteAtThePassOutputRate) {
  StretchGeometry receive;
  receive.hopIn = 24;
  receive.hopOut = 72;
  StretchGeometry transmit;
  transmit.hopIn = 72;
  transmit.hopOut = 24;
  EXPECT_EQ(stageBound(receive), 661500u);
  EXPECT_EQ(stageBound(transmit), 220500u);
}

}  // namespace
}  // namespace tarvo
