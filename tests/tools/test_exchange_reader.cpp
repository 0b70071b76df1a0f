// The playback side of the exchange: which arrivals wake the reader, and the safety net that
// finds a file that came by a hard link and has the reader watch for creates from then on.
#include "sndoutpt/exchange_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "sound_io/wakeup.h"
#include "temp_dir_test_support.h"

namespace sndtools {
namespace {

namespace fs = std::filesystem;

class ExchangeReaderTest : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return dir_.file(name); }
  // One sample (i, 0) written under name, the file left open as the writers leave their stage
  // until it is published.
  int stage(const char* name, char i) const {
    const int fd = ::open(path(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const char bytes[] = {i, 0, 0, 0};
    EXPECT_EQ(::write(fd, bytes, sizeof bytes), 4);
    return fd;
  }
  // The samples (i, 0) of the values given.
  static std::vector<Sample> values(std::initializer_list<int16_t> is) {
    std::vector<Sample> samples;
    for (int16_t i : is) samples.push_back({i, 0});
    return samples;
  }
  bool woken() const { return wait_readable({reader_.watch_fd()}, 0) != 0; }

  TempDir dir_{"exchange-reader"};
  ToolLog log_;
  ExchangeReader reader_{path("out.dat"), log_};
  std::vector<Sample> samples_;
};

TEST_F(ExchangeReaderTest, OnlyItsOwnFileArrivingWakesIt) {
  ASSERT_FALSE(reader_.take(samples_)) << "the look at the start";

  // The other programs' staging files created and written: nothing the reader is woken for.
  const int capture = stage("in.tmp", 1);
  const int output = stage("out.tmp", 2);
  EXPECT_FALSE(woken()) << "creates of other names";

  // Published by rename: taken at once, and the writer's close that follows under the new name
  // brings no second file.
  fs::rename(path("out.tmp"), path("out.dat"));
  ASSERT_TRUE(woken());
  reader_.on_watch_event();
  EXPECT_TRUE(reader_.take(samples_));
  EXPECT_EQ(samples_, values({2}));
  ::close(output);
  reader_.on_watch_event();
  EXPECT_FALSE(reader_.take(samples_));
  ::close(capture);
  reader_.on_watch_event();

  // Written in place: seen once closed.
  std::ofstream(path("out.dat"), std::ios::binary) << std::string{3, 0, 0, 0};
  ASSERT_TRUE(woken());
  reader_.on_watch_event();
  EXPECT_TRUE(reader_.take(samples_));
  EXPECT_EQ(samples_, values({2, 3}));
  EXPECT_FALSE(reader_.reports_creates());
}

TEST_F(ExchangeReaderTest, AHardLinkedFileIsFoundAtTheNetAndCreatesAreWatchedFromThen) {
  ASSERT_FALSE(reader_.take(samples_));
  const auto now = ExchangeReader::Clock::now();
  EXPECT_GT(reader_.wait_ms(now), 0);
  EXPECT_LE(reader_.wait_ms(now), 500);
  EXPECT_EQ(reader_.wait_ms(now, 20), 20) << "a sooner limit of the caller's";

  // The publish's fallback: a hard link, then the stage's name removed.
  const int first = stage("out.tmp", 1);
  fs::create_hard_link(path("out.tmp"), path("out.dat"));
  fs::remove(path("out.tmp"));
  EXPECT_FALSE(woken()) << "a link is a create";
  EXPECT_FALSE(reader_.take(samples_)) << "no look before the net";

  std::this_thread::sleep_for(ExchangeReader::kNet);
  EXPECT_EQ(reader_.wait_ms(ExchangeReader::Clock::now()), 0);
  ASSERT_TRUE(reader_.take(samples_)) << "found at the net";
  ::close(first);
  EXPECT_TRUE(reader_.reports_creates());
  EXPECT_EQ(reader_.wait_ms(ExchangeReader::Clock::now()), -1) << "no net needed any more";
  EXPECT_EQ(reader_.wait_ms(ExchangeReader::Clock::now(), 20), 20);

  const int second = stage("out.tmp", 2);
  reader_.on_watch_event();  // the stage's create
  fs::create_hard_link(path("out.tmp"), path("out.dat"));
  ASSERT_TRUE(woken()) << "the next link";
  reader_.on_watch_event();
  EXPECT_TRUE(reader_.take(samples_));
  EXPECT_EQ(samples_, values({1, 2}));
  ::close(second);
}

TEST_F(ExchangeReaderTest, AFileRenamedInJustAtTheNetLeavesCreatesUnwatched) {
  ASSERT_FALSE(reader_.take(samples_));
  std::this_thread::sleep_for(ExchangeReader::kNet);
  const int output = stage("out.tmp", 1);
  fs::rename(path("out.tmp"), path("out.dat"));  // its event still waits at the look
  ASSERT_TRUE(reader_.take(samples_));
  EXPECT_FALSE(reader_.reports_creates());
  ::close(output);
}

}  // namespace
}  // namespace sndtools
