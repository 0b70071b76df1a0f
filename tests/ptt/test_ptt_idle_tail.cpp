// The idle tail against a recording stand-in for the push-to-talk: keying on samples, unkeying
// a tail after the queue ran dry, how long the caller may block, and a failing key.
#include "ptt/idle_tail.h"

#include <gtest/gtest.h>

#include <string>

#include "common/tool_error.h"

namespace sndtools {
namespace {

using std::chrono::milliseconds;

class RecordingPtt : public PushToTalk {
 public:
  void key() override {
    log += "K";
    if (fail_key) throw ToolError("push-to-talk: no answer");
    is_keyed = true;
  }
  void unkey() override {
    log += "U";
    is_keyed = false;
  }
  bool keyed() const override { return is_keyed; }
  std::string description() const override { return "recording"; }

  std::string log;
  bool is_keyed = false;
  bool fail_key = false;
};

class IdleTailTest : public ::testing::Test {
 protected:
  IdleTail::Clock::time_point at(int ms) const { return start + milliseconds(ms); }
  IdleTail::Clock::time_point start = IdleTail::Clock::now();
  RecordingPtt ptt;
};

TEST_F(IdleTailTest, KeysOnSamplesAndUnkeysOnceTheTailHasPassed) {
  IdleTail tail(&ptt, start, milliseconds(1500));
  tail.update(true, at(100));
  tail.update(true, at(200));  // still playing: nothing new
  EXPECT_EQ(ptt.log, "K");
  EXPECT_EQ(tail.wait_ms(at(200)), -1);  // keyed and playing: no deadline
  tail.update(false, at(1000));
  EXPECT_EQ(tail.wait_ms(at(1000)), 1500);
  EXPECT_EQ(tail.wait_ms(at(2499)), 1);
  tail.update(false, at(2499));
  EXPECT_EQ(ptt.log, "K");
  tail.update(false, at(2500));
  EXPECT_EQ(ptt.log, "KU");
  EXPECT_EQ(tail.wait_ms(at(2500)), -1);  // unkeyed: nothing more is due
  tail.update(false, at(9000));
  EXPECT_EQ(ptt.log, "KU");
}

TEST_F(IdleTailTest, SamplesWithinTheTailKeepTheTransmitterKeyed) {
  IdleTail tail(&ptt, start, milliseconds(1500));
  tail.update(true, at(0));
  tail.update(false, at(100));
  tail.update(true, at(1500));  // a gap shorter than the tail
  tail.update(false, at(1600));
  tail.update(false, at(3000));  // 1400 ms into the new gap
  EXPECT_EQ(ptt.log, "K");
  tail.update(false, at(3100));
  EXPECT_EQ(ptt.log, "KU");
  tail.update(true, at(5000));  // samples again after the unkey: keyed again
  EXPECT_EQ(ptt.log, "KUK");
}

TEST_F(IdleTailTest, AKeyAtStartIsDroppedATailLaterWhenNoSamplesCome) {
  ptt.key();  // the tool keys at start, to report a failure there
  IdleTail tail(&ptt, start, milliseconds(1500));
  EXPECT_EQ(tail.wait_ms(at(0)), 1500);
  tail.update(false, at(1500));
  EXPECT_EQ(ptt.log, "KU");
}

TEST_F(IdleTailTest, AFailedKeyIsTriedAgainOnlyWhenSamplesComeBack) {
  ptt.fail_key = true;
  IdleTail tail(&ptt, start, milliseconds(1500));
  EXPECT_THROW(tail.update(true, at(0)), ToolError);
  tail.update(true, at(100));  // no retry while the same stretch plays
  EXPECT_EQ(tail.wait_ms(at(100)), -1);
  tail.update(false, at(200));
  EXPECT_EQ(tail.wait_ms(at(200)), -1);  // not keyed: nothing to wait for
  ptt.fail_key = false;
  tail.update(true, at(300));
  EXPECT_EQ(ptt.log, "KK");
  EXPECT_TRUE(ptt.keyed());
}

TEST(IdleTail, WithoutPushToTalkDoesNothing) {
  auto now = IdleTail::Clock::now();
  IdleTail tail(nullptr, now);
  tail.update(true, now);
  tail.update(false, now + std::chrono::seconds(10));
  EXPECT_EQ(tail.wait_ms(now), -1);
}

}  // namespace
}  // namespace sndtools
