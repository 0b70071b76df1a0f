// Output staging and publishing over a temporary directory: appending to the
// stage, publishing only when the output file is gone, and the failures that
// are passed over or stop the program.
#include "exchange/stager.h"

#include <gtest/gtest.h>

#include <filesystem>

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

  testing::TempDir dir;
  OutputNames names;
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

TEST_F(Stager, EmptyFlushLeavesTheStageAloneButPublishes) {
  flush({});
  EXPECT_FALSE(fs::exists(names.outputStage));
  EXPECT_FALSE(fs::exists(names.outputFile));

  writeWholeFile(names.outputStage, chunk(5));
  flush({});
  EXPECT_EQ(readWholeFile(names.outputFile), chunk(5));
  EXPECT_FALSE(fs::exists(names.outputStage));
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

}  // namespace
}  // namespace tarvo
