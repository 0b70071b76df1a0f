// The guardian process on its own, with a keyer whose unkey writes a byte the test reads: it
// unkeys once the beats stop for its silence limit and not while they come, never once
// dismissed, and at once, without waiting out the limit, when the process that started it dies.
#include "ptt/guardian.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/posix_files.h"

namespace sndtools {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class PipeKeyer : public Keyer {
 public:
  PipeKeyer() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) == 0) {
      read_end_ = FileDescriptor(ends[0]);
      write_end_ = FileDescriptor(ends[1]);
    }
  }
  void set(bool) override {}
  void unkey_in_guardian() noexcept override {
    [[maybe_unused]] ssize_t n = ::write(write_end_.get(), "U", 1);
  }
  std::vector<int> descriptors() const override { return {write_end_.get()}; }

  // Whether a guardian unkeyed within timeout.
  bool unkeyed_within(milliseconds timeout) {
    struct pollfd unkeys {
      read_end_.get(), POLLIN, 0
    };
    if (::poll(&unkeys, 1, static_cast<int>(timeout.count())) != 1) return false;
    char byte = 0;
    return ::read(read_end_.get(), &byte, 1) == 1;
  }

 private:
  FileDescriptor read_end_;
  FileDescriptor write_end_;
};

TEST(Guardian, UnkeysOnceTheBeatsStopForTheSilenceLimit) {
  PipeKeyer keyer;
  Guardian guardian = Guardian::start(keyer, milliseconds(500));
  // Beats every 50 ms for three silence limits keep it from unkeying.
  // The silence is timed from the last beat itself, not from the end of the wait after it,
  // which a loaded machine can stretch.
  Clock::time_point last_beat;
  for (int k = 0; k < 30; ++k) {
    last_beat = Clock::now();
    ASSERT_TRUE(guardian.beat());
    ASSERT_FALSE(keyer.unkeyed_within(milliseconds(50)));
  }
  ASSERT_TRUE(keyer.unkeyed_within(milliseconds(3000)));
  EXPECT_GE(Clock::now() - last_beat, milliseconds(450));
  // It ends once it has unkeyed, and the next beat says so.
  Clock::time_point deadline = Clock::now() + milliseconds(3000);
  while (guardian.beat() && Clock::now() < deadline) std::this_thread::sleep_for(milliseconds(5));
  EXPECT_FALSE(guardian.active());
  EXPECT_FALSE(keyer.unkeyed_within(milliseconds(0))) << "it unkeyed once";
}

TEST(Guardian, ADismissedGuardianNeverUnkeys) {
  PipeKeyer keyer;
  Guardian guardian = Guardian::start(keyer, milliseconds(200));
  guardian.dismiss();
  EXPECT_FALSE(guardian.active());
  EXPECT_FALSE(guardian.beat());
  EXPECT_FALSE(keyer.unkeyed_within(milliseconds(600)));
}

TEST(Guardian, UnkeysAtOnceWhenItsProcessDies) {
  PipeKeyer keyer;
  pid_t tool = ::fork();
  ASSERT_GE(tool, 0);
  if (tool == 0) {
    // A tool that keys and dies without dismissing its guardian.
    [[maybe_unused]] Guardian guardian = Guardian::start(keyer, std::chrono::seconds(30));
    ::_exit(0);
  }
  ASSERT_EQ(::waitpid(tool, nullptr, 0), tool);
  EXPECT_TRUE(keyer.unkeyed_within(milliseconds(5000)));
}

}  // namespace
}  // namespace sndtools
