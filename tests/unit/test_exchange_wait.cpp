// The intake's wait: a file event or a pending key ends it early, it blocks
// for its timeout otherwise (also once an event has been seen), and it works
// without a watchable directory or keyboard.
#include "platform/exchange_wait.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "exchange_test_support.h"

namespace tarvo::platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

template <class Operation>
milliseconds timed(Operation&& operation) {
  const auto start = Clock::now();
  operation();
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// Long timeouts here only make early returns and blocking visible; the
// program uses a few milliseconds.
constexpr int kLong = 60000;

TEST(ExchangeWait, AFileArrivingEndsTheWait) {
  testing::TempDir dir;
  testing::FakeConsole console;
  ExchangeWait watch({dir.file("in.dat"), dir.file("out.dat")}, console, kLong);
  std::thread capture([&] {
    std::this_thread::sleep_for(milliseconds(50));
    testing::writeWholeFile(dir.file("in.dat"), {1, 2, 3, 4});
  });
  const milliseconds took = timed([&] { watch.wait(); });
  capture.join();
  EXPECT_LT(took.count(), kLong / 2);
}

TEST(ExchangeWait, APendingKeyEndsTheWait) {
  testing::TempDir dir;
  int keyboard[2];
  ASSERT_EQ(::pipe(keyboard), 0);
  testing::FakeConsole console;
  console.descriptor = keyboard[0];
  ExchangeWait watch({dir.file("in.dat")}, console, kLong);
  std::thread typist([&] {
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(::write(keyboard[1], "q", 1), 1);
  });
  const milliseconds took = timed([&] { watch.wait(); });
  typist.join();
  EXPECT_LT(took.count(), kLong / 2);
  ::close(keyboard[0]);
  ::close(keyboard[1]);
}

TEST(ExchangeWait, BlocksForItsTimeoutAndDrainsSeenEvents) {
  testing::TempDir dir;
  testing::FakeConsole console;
  ExchangeWait watch({dir.file("in.dat")}, console, 100);
  EXPECT_GE(timed([&] { watch.wait(); }).count(), 90);

  // Other names' events (a staging file written and renamed away) are
  // waited past; several events of the watched name wake one wait, and the
  // next one blocks again.
  testing::writeWholeFile(dir.file("in.tmp"), {1});
  std::filesystem::rename(dir.file("in.tmp"), dir.file("other"));
  EXPECT_GE(timed([&] { watch.wait(); }).count(), 90);
  testing::writeWholeFile(dir.file("in.dat"), {});
  std::filesystem::remove(dir.file("in.dat"));
  EXPECT_LT(timed([&] { watch.wait(); }).count(), 50);
  EXPECT_GE(timed([&] { watch.wait(); }).count(), 90);
}

TEST(ExchangeWait, WithoutAWatchableDirectoryTheTimeoutRemains) {
  testing::TempDir dir;
  testing::FakeConsole console;  // a keyboard that has ended: descriptor -1
  ExchangeWait watch({dir.file("gone/in.dat")}, console, 100);
  const milliseconds took = timed([&] { watch.wait(); });
  EXPECT_GE(took.count(), 90);
  EXPECT_LT(took.count(), kLong / 2);
}

TEST(ExchangeWait, TheLongerSafetyNetOnlyWhileEveryDirectoryIsWatched) {
  testing::TempDir dir;
  testing::FakeConsole console;
  ExchangeWait watched({dir.file("in.dat"), dir.file("out.dat")}, console, 20, 200);
  EXPECT_GE(timed([&] { watched.wait(); }).count(), 190);
  ExchangeWait partly({dir.file("in.dat"), dir.file("gone/out.dat")}, console, 20, 200);
  EXPECT_LT(timed([&] { partly.wait(); }).count(), 150);
}

TEST(ExchangeWait, TheDirectoryGoingAwayEndsTheWait) {
  testing::TempDir dir;
  testing::FakeConsole console;
  std::filesystem::create_directory(dir.file("audio"));
  ExchangeWait watch({dir.file("audio/in.dat")}, console, kLong, kLong);
  std::thread remover([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::filesystem::remove(dir.file("audio"));
  });
  EXPECT_LT(timed([&] { watch.wait(); }).count(), kLong / 2);
  remover.join();
}

// The intake's own form: tarvo's writes of its staging file and publishes of
// the output file, its deletes of the input file and the capture tool's
// staging file are all waited past; only the input file arriving and the
// output file leaving end the wait, and at once.
TEST(ExchangeWait, OnlyTheInputArrivingAndTheOutputLeavingWakeTheIntakesWait) {
  testing::TempDir dir;
  testing::FakeConsole console;
  testing::writeWholeFile(dir.file("in.dat"), {1, 2, 3, 4});  // a file the intake has read
  ExchangeWait watch(dir.file("in.dat"), dir.file("out.dat"), console, 20, 300);

  std::thread noise([&] {
    std::this_thread::sleep_for(milliseconds(20));
    std::filesystem::remove(dir.file("in.dat"));  // the intake's delete
    std::FILE* stage = std::fopen(dir.file("out.tmp").c_str(), "wb");
    ASSERT_NE(stage, nullptr);
    for (int k = 0; k < 1000; ++k) {  // the engine's flushes
      std::fputc(k & 0xFF, stage);
      std::fflush(stage);
    }
    std::fclose(stage);
    std::filesystem::rename(dir.file("out.tmp"), dir.file("out.dat"));  // the publish
    testing::writeWholeFile(dir.file("in.tmp"), {1, 2, 3, 4});          // the capture's stage
  });
  const milliseconds quiet = timed([&] { watch.wait(); });
  noise.join();
  EXPECT_GE(quiet.count(), 280) << "woken by a change the intake does not act on";

  struct Wake {
    const char* what;
    void (*change)(const testing::TempDir& dir);
  };
  const Wake wakes[] = {
      {"the input file renamed into place",
       [](const testing::TempDir& d) {
         std::filesystem::rename(d.file("in.tmp"), d.file("in.dat"));
       }},
      {"the output file taken",
       [](const testing::TempDir& d) { std::filesystem::remove(d.file("out.dat")); }},
  };
  for (const Wake& wake : wakes) {
    std::thread other([&] {
      std::this_thread::sleep_for(milliseconds(50));
      wake.change(dir);
    });
    const milliseconds took = timed([&] { watch.wait(); });
    other.join();
    EXPECT_GE(took.count(), 40) << wake.what;
    EXPECT_LT(took.count(), 200) << wake.what;
  }
}

// A file hard-linked into place sends the intake's wait no event it acts on:
// it is found at the safety net, and from then on the wait paces itself as if
// the directory could not be watched.
TEST(ExchangeWait, AnInputFileTheWatchMissedShortensTheIntakesWait) {
  testing::TempDir dir;
  testing::FakeConsole console;
  ExchangeWait watch(dir.file("in.dat"), dir.file("out.dat"), console, 20, 300);
  testing::writeWholeFile(dir.file("in.tmp"), {1, 2, 3, 4});
  std::thread capture([&] {
    std::this_thread::sleep_for(milliseconds(30));
    std::filesystem::create_hard_link(dir.file("in.tmp"), dir.file("in.dat"));
  });
  const milliseconds missed = timed([&] { watch.wait(); });
  capture.join();
  EXPECT_GE(missed.count(), 280);
  std::filesystem::remove(dir.file("in.dat"));  // the intake takes it
  EXPECT_LT(timed([&] { watch.wait(); }).count(), 150);
}

}  // namespace
}  // namespace tarvo::platform
