// The input intake over a temporary directory: the trim, the wait with its
// publish and key reads, reading and deleting files, the byte count, the size
// limits, a missing directory and what else may stand under the input name.
#include "exchange/intake.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "exchange_test_support.h"
#include "tarvo/error.h"

namespace tarvo {
namespace {

using testing::readWholeFile;
using testing::writeWholeFile;
namespace fs = std::filesystem;

Bytes patternBytes(size_t count, uint8_t seed = 0) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed);
  return bytes;
}

class Intake : public ::testing::Test {
 protected:
  Intake() {
    geometry.keep = 64;
    geometry.need = 128;
    context.inputFile = inputFile;
    context.geometry = &geometry;
    context.console = &console;
    context.wait = &wait;
    context.publish = [this](PassState&) { ++publishes; };
  }

  int intakeError() {
    return testing::errorOf([this] { takeInput(state, context); });
  }

  testing::TempDir dir;
  std::string inputFile = dir.file("in.dat");
  StretchGeometry geometry;
  testing::FakeConsole console;
  testing::CountingWait wait;
  int publishes = 0;
  IntakeContext context;
  PassState state;
};

TEST_F(Intake, OneFileFillsTheBufferShowsTheCountAndIsDeleted) {
  const Bytes file = patternBytes(2048);
  writeWholeFile(inputFile, file);
  takeInput(state, context);
  EXPECT_EQ(state.input, file);
  EXPECT_EQ(console.log, "\r 2048 ");
  EXPECT_FALSE(fs::exists(inputFile));
  EXPECT_EQ(wait.calls, 0);  // the file was there at the first look
  EXPECT_EQ(publishes, 1);
  EXPECT_EQ(console.keyReads, 1);  // the keyboard is read also when the file is there
  EXPECT_TRUE(state.key.empty());
}

TEST_F(Intake, TrimKeepsTheLastKeepSamplesAndAnyPartialOne) {
  struct Case {
    const char* name;
    size_t bytes;
    int16_t drop;
  };
  const Case cases[] = {
      {"below keep: untouched", 64 * 4 - 1, 0},
      {"exactly keep: drop 0", 64 * 4, 0},
      {"keep and 2 bytes: drop 0", 64 * 4 + 2, 0},
      {"10 samples more and 2 bytes", 74 * 4 + 2, 10},
      {"10 samples more and 3 bytes", 74 * 4 + 3, 10},
  };
  geometry.need = 1;  // no file wanted: the trim alone
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes before = patternBytes(c.bytes);
    state.input = before;
    state.k = 100;
    state.pos = 90;
    takeInput(state, context);
    EXPECT_EQ(state.input, Bytes(before.begin() + 4 * c.drop, before.end()));
    EXPECT_EQ(state.k, 100 - c.drop);
    EXPECT_EQ(state.pos, 90 - c.drop);
  }
  EXPECT_EQ(console.keyReads, 0);
}

TEST_F(Intake, WaitsPublishingAndReadingKeysUntilAKey) {
  state.input = patternBytes(10);
  int reads = 0;
  console.onReadKey = [&] { return ++reads < 4 ? "" : "\r"; };
  takeInput(state, context);
  EXPECT_EQ(state.key, "\r");
  EXPECT_EQ(reads, 4);
  EXPECT_EQ(publishes, 4);   // every pass publishes
  EXPECT_EQ(wait.calls, 3);  // and every pass after the first blocks first
  EXPECT_EQ(state.input, patternBytes(10));
  EXPECT_EQ(console.log, "");
}

// When the key comes right after a successful probe, the file is left for the
// stop sequence and nothing stays open on it.
TEST_F(Intake, KeyAfterTheProbeLeavesTheFileClosedAndUnread) {
  writeWholeFile(inputFile, patternBytes(100));
  console.onReadKey = [] { return std::string("q"); };
  takeInput(state, context);
  EXPECT_EQ(state.key, "q");
  EXPECT_TRUE(state.input.empty());
  EXPECT_TRUE(fs::exists(inputFile));
  const fs::path target = fs::canonical(inputFile);
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    EXPECT_NE(fs::read_symlink(entry.path(), error), target) << "still open";
  }
}

TEST_F(Intake, EmptyFileAddsNothingAndTheWaitGoesOn) {
  writeWholeFile(inputFile, {});
  const Bytes second = patternBytes(512, 3);
  bool dropped = false;
  console.onReadKey = [&] {
    // The capture tool's next file arrives once the first has been taken.
    if (!dropped && !fs::exists(inputFile) && console.log == "\r 0 ") {
      writeWholeFile(inputFile, second);
      dropped = true;
    }
    return std::string();
  };
  takeInput(state, context);
  EXPECT_EQ(state.input, second);
  EXPECT_EQ(console.log, "\r 0 \r 512 ");
  EXPECT_FALSE(fs::exists(inputFile));
  EXPECT_EQ(wait.calls, 1);
}

TEST_F(Intake, FileSizeLimits) {
  struct Case {
    size_t buffered, fileBytes;
    int error;
  };
  const Case cases[] = {
      {0, 32767, 0},             // taken whole
      {0, 32768, kOverflow},     // a size that is no 16-bit count
      {1, 32766, 0},             // fills the buffer to 32767 bytes
      {1, 32767, kIllegalCall},  // would take it past 32767
      {200, 32600, kIllegalCall},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.buffered << " + " << c.fileBytes);
    const Bytes file = patternBytes(c.fileBytes);
    writeWholeFile(inputFile, file);
    state.input = patternBytes(c.buffered, 1);
    console.log.clear();
    EXPECT_EQ(intakeError(), c.error);
    if (c.error == 0) {
      EXPECT_EQ(state.input.size(), c.buffered + c.fileBytes);
      EXPECT_TRUE(std::equal(file.begin(), file.end(), state.input.begin() + c.buffered));
      EXPECT_EQ(console.log, "\r " + std::to_string(c.buffered + c.fileBytes) + " ");
      EXPECT_FALSE(fs::exists(inputFile));
    } else {
      EXPECT_EQ(state.input.size(), c.buffered);
      EXPECT_EQ(console.log, "");
    }
  }
}

TEST_F(Intake, MissingDirectoryStopsWithPathNotFound) {
  context.inputFile = dir.file("gone/in.dat");
  try {
    takeInput(state, context);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), kPathNotFound);
    EXPECT_STREQ(e.what(), "Pfad nicht gefunden");
  }
  // The probe's own failure was passed over, and not taken as a missing file.
  EXPECT_EQ(state.fileFound, 1);
  EXPECT_EQ(console.keyReads, 1);
  EXPECT_FALSE(fs::exists(dir.file("gone")));
}

// Only a regular file under the input name itself is read and deleted.
// Anything else there blocks the pass, so it stops it at once with the file
// access error, and stays: a FIFO is never opened to wait for a writer, and a
// link is not followed.
TEST_F(Intake, SomethingElseUnderTheInputNameStopsAndStays) {
  const std::string victim = dir.file("victim");
  writeWholeFile(victim, patternBytes(256));
  struct Case {
    const char* what;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"a link to a file", [&] { fs::create_symlink(victim, inputFile); }},
      {"a directory", [&] { fs::create_directory(inputFile); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(inputFile.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(inputFile);
    c.plant();
    EXPECT_EQ(intakeError(), kPathFileAccess);
    EXPECT_TRUE(state.input.empty());
    EXPECT_NE(fs::symlink_status(inputFile).type(), fs::file_type::not_found);
    EXPECT_EQ(readWholeFile(victim), patternBytes(256));
  }
}

TEST_F(Intake, KeepOf4096OverflowsAtTheFirstIntake) {
  geometry.keep = 4096;
  geometry.need = 8192;  // need x 4 leaves 16 bits
  EXPECT_EQ(intakeError(), kOverflow);
  EXPECT_EQ(console.keyReads, 0);
}

}  // namespace
}  // namespace tarvo
