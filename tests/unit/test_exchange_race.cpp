// The race of the hard-link publish, on both sides: a reader (tarvo's intake, and the exchange
// library's take that the playback tool uses) meets the writer's moves between its read and its
// delete, and a writer (the library's staged writer) meets the reader inside its link-then-unlink
// publish. In every case each published byte reaches the reader exactly once.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "exchange/intake.h"
#include "exchange_test_support.h"
#include "protocol/file_take.h"
#include "protocol/staged_writer.h"

namespace tarvo {
namespace {

using testing::readWholeFile;
using testing::writeWholeFile;
namespace fs = std::filesystem;

Bytes filled(size_t count, uint8_t seed) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + seed);
  return bytes;
}

Bytes joined(const Bytes& a, const Bytes& b) {
  Bytes both = a;
  both.insert(both.end(), b.begin(), b.end());
  return both;
}

const Bytes kFirst = filled(512, 1);  // what the writer has published when the reader reads
const Bytes kMore = filled(256, 2);   // what it stages after taking its link back
const Bytes kOther = filled(640, 3);  // another file put under the name

// A capture tool on a file system without the no-replace rename, move by move: its stage is
// published by a hard link under the file's name and then unlinked; when that unlink fails,
// it takes the link back and publishes the stage again later.
struct LinkWriter {
  std::string file, stage;

  void stageBytes(const Bytes& bytes) const {
    std::ofstream(stage, std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  void link() const { fs::create_hard_link(stage, file); }
  void unlinkStage() const { fs::remove(stage); }
  void takeBack() const { fs::remove(file); }
  // Finishes a publish that waits: the stage still holds bytes and the name is free.
  void publishWaiting() const {
    if (fs::exists(stage) && !fs::exists(file)) {
      link();
      unlinkStage();
    }
  }
};

// What the writer does between the reader's read and its delete.
struct Race {
  const char* what;
  std::function<void(const LinkWriter&)> moves;
  bool taken;       // whether the bytes read are taken
  Bytes delivered;  // everything the reader ends up with, each byte once
};

const Race kRaces[] = {
    {"the writer's unlink of its stage comes after the read",
     [](const LinkWriter& w) { w.unlinkStage(); }, true, kFirst},
    {"the unlink failed: the link is taken back, the stage published later",
     [](const LinkWriter& w) { w.takeBack(); }, false, kFirst},
    {"taken back, more staged, linked again: the same file, larger",
     [](const LinkWriter& w) {
       w.takeBack();
       w.stageBytes(kMore);
       w.link();
       w.unlinkStage();
     },
     false, joined(kFirst, kMore)},
    {"taken back and linked again unchanged: still the file read",
     [](const LinkWriter& w) {
       w.takeBack();
       w.link();
       w.unlinkStage();
     },
     true, kFirst},
    {"published, then another file renamed over the name",
     [](const LinkWriter& w) {
       w.unlinkStage();
       writeWholeFile(w.file + ".new", kOther);
       fs::rename(w.file + ".new", w.file);
     },
     false, kOther},
};

class ExchangeRace : public ::testing::Test {
 protected:
  // The writer has made its link; the reader is about to look.
  void publishFirst() {
    fs::remove(writer.file);
    fs::remove(writer.stage);
    writer.stageBytes(kFirst);
    writer.link();
  }

  testing::TempDir dir;
  LinkWriter writer{dir.file("in.dat"), dir.file("in.tmp")};
};

TEST_F(ExchangeRace, TheLibraryTakeTakesOnlyTheFileItRead) {
  for (const Race& race : kRaces) {
    SCOPED_TRACE(race.what);
    publishFirst();
    Bytes bytes;
    const int first = protocol::take_file(writer.file, 1 << 20, bytes, [&] { race.moves(writer); });
    EXPECT_EQ(first, race.taken ? 0 : ENOENT);
    EXPECT_EQ(bytes, race.taken ? kFirst : Bytes{});
    // Whatever stands under the name now is taken later, once the writer has published it.
    for (int pass = 0; pass < 4; ++pass) {
      writer.publishWaiting();
      protocol::take_file(writer.file, 1 << 20, bytes);
    }
    EXPECT_EQ(bytes, race.delivered);
    EXPECT_FALSE(fs::exists(writer.file));
  }
}

// tarvo's intake prints its byte count between the read and the delete: the writer moves
// there. A file not taken comes off the buffer again and the wait goes on, publishing the
// writer's waiting stage on each pass, until the buffer holds what was delivered.
TEST_F(ExchangeRace, TheIntakeTakesOnlyTheFileItRead) {
  for (const Race& race : kRaces) {
    SCOPED_TRACE(race.what);
    publishFirst();
    StretchGeometry geometry;
    geometry.keep = 0;
    geometry.need = static_cast<int16_t>(race.delivered.size() / kBytesPerSample);
    testing::FakeConsole console;
    testing::CountingWait wait;
    bool raced = false;
    console.onPrint = [&] {
      if (!raced) race.moves(writer);
      raced = true;
    };
    // A key ends a wait that nothing would end, rather than the test.
    console.onReadKey = [&] { return wait.calls > 8 ? "q" : ""; };
    IntakeContext context{writer.file, &geometry, &console, &wait,
                          [&](PassState&) { writer.publishWaiting(); }};
    PassState state;
    EXPECT_EQ(testing::errorOf([&] { takeInput(state, context); }), 0);
    EXPECT_EQ(state.key, "");
    EXPECT_EQ(state.input, race.delivered);
    EXPECT_FALSE(fs::exists(writer.file));
    // The first count shown is of the file read, taken or not.
    EXPECT_EQ(console.log.substr(0, 6), "\r 512 ");
  }
}

// The writer's side: the library's staged writer publishing by the hard-link fallback, with
// the unlink of its stage failing once, and the reader acting inside that publish.
enum class Reader { Away, TakesInTheWindow, ReadsInTheWindow };

struct Undo {
  const char* what;
  Reader reader;
  int publishResult;  // what the writer's publish says
  bool stageKept;     // whether the writer still holds the bytes afterwards
};

const Undo kUndos[] = {
    {"the reader is away: the link is taken back, the stage kept", Reader::Away, EACCES, true},
    {"the reader takes the file before the undo: published", Reader::TakesInTheWindow, 0, false},
    {"the reader has read, not deleted, at the undo: not taken", Reader::ReadsInTheWindow, EACCES,
     true},
};

// The system calls of a file system without the no-replace rename, whose unlink of the stage
// fails once; the reader's moves run just before that failure.
std::function<void()> gReaderInTheWindow;
bool gUnlinkFails = false;

int noRename(const char*, const char*) {
  errno = EINVAL;
  return -1;
}
int unlinkFailingOnce(const char* path) {
  if (gUnlinkFails && std::string(path).ends_with(".tmp")) {
    gUnlinkFails = false;
    if (gReaderInTheWindow) gReaderInTheWindow();
    errno = EACCES;
    return -1;
  }
  return ::unlink(path);
}

TEST_F(ExchangeRace, TheWritersUndoNeverDeliversTwice) {
  for (const Undo& undo : kUndos) {
    SCOPED_TRACE(undo.what);
    fs::remove(writer.file);
    fs::remove(writer.stage);
    protocol::StagedWriter staged(writer.file, writer.stage, {noRename, ::link, unlinkFailingOnce});
    Bytes delivered;
    protocol::FileTake take;
    gReaderInTheWindow = [&] {
      if (undo.reader == Reader::TakesInTheWindow) {
        EXPECT_EQ(protocol::take_file(writer.file, 1 << 20, delivered), 0);
      } else if (undo.reader == Reader::ReadsInTheWindow) {
        ASSERT_EQ(take.open(writer.file), 0);
        ASSERT_EQ(take.read(delivered), 0);
      }
    };
    ASSERT_EQ(staged.append(kFirst), 0);
    gUnlinkFails = true;
    EXPECT_EQ(staged.publish(), undo.publishResult);
    EXPECT_FALSE(fs::exists(writer.file));  // never two names on one file after the publish
    EXPECT_EQ(staged.staging(), undo.stageKept);
    if (undo.reader == Reader::ReadsInTheWindow) {
      EXPECT_EQ(take.finish(delivered), ENOENT);
      EXPECT_TRUE(delivered.empty());
    }

    // The writer goes on: more bytes, and a publish that works. A stage given up as published
    // leaves its name as a leftover, which the next stage replaces.
    ASSERT_EQ(staged.append(kMore), 0);
    EXPECT_EQ(staged.publish(), 0);
    EXPECT_FALSE(fs::exists(writer.stage));
    EXPECT_EQ(protocol::take_file(writer.file, 1 << 20, delivered), 0);
    EXPECT_EQ(delivered, joined(kFirst, kMore));
  }
  gReaderInTheWindow = nullptr;
}

}  // namespace
}  // namespace tarvo
