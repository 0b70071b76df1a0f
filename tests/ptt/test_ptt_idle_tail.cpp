// The idle tail and the playback run's session over it, against a recording stand-in for the
// push-to-talk: keying on samples, unkeying a tail after the queue ran dry, how long the caller
// may block, failing keys, the heartbeat and keying again after the guardian unkeyed, the lead
// before the audio, and what the session logs.
#include "ptt/idle_tail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ptt/ptt_session.h"

#include "base/tool_error.h"

namespace sndtools {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// What the stand-in did, kept outside it: a session owns its push-to-talk and deletes it.
struct Record {
  std::string log;  // K for every key(), U for every unkey()
  bool keyed = false;
  bool fail_key = false;
  bool fail_unkey = false;
  int failed_tries = 0;          // tries of the next unkey that fail and are tried again
  int beats = 0;                 // heartbeats while keyed
  bool guardian_unkeys = false;  // the next heartbeat finds that the guardian has unkeyed
};

class RecordingPtt : public PushToTalk {
 public:
  explicit RecordingPtt(Record& record) : record_(record) {}
  void key() override {
    record_.log += "K";
    if (record_.fail_key) throw ToolError("push-to-talk: no answer");
    record_.keyed = true;
  }
  void unkey() override {
    record_.log += "U";
    if (!record_.keyed) return;
    for (; record_.failed_tries > 0; --record_.failed_tries) {
      report_retry("push-to-talk: line stuck; trying again");
    }
    record_.keyed = false;
    if (record_.fail_unkey) throw ToolError("push-to-talk: line stuck");
  }
  bool keyed() const override { return record_.keyed; }
  bool heartbeat() override {
    if (!record_.keyed) return true;
    ++record_.beats;
    if (!record_.guardian_unkeys) return true;
    record_.guardian_unkeys = false;
    record_.keyed = false;
    return false;
  }
  std::string description() const override { return "recording"; }

 private:
  Record& record_;
};

class IdleTailTest : public ::testing::Test {
 protected:
  IdleTail::Clock::time_point at(int ms) const { return start + milliseconds(ms); }
  IdleTail::Clock::time_point start = IdleTail::Clock::now();
  Record rig;
  RecordingPtt ptt{rig};
};

TEST_F(IdleTailTest, KeysOnSamplesAndUnkeysOnceTheTailHasPassed) {
  IdleTail tail(&ptt, start, milliseconds(1500));
  tail.update(true, at(100));
  tail.update(true, at(200));  // still playing: nothing new
  EXPECT_EQ(rig.log, "K");
  EXPECT_EQ(tail.wait_ms(at(200)), -1);  // keyed and playing: no deadline
  tail.update(false, at(1000));
  EXPECT_EQ(tail.wait_ms(at(1000)), 1500);
  EXPECT_EQ(tail.wait_ms(at(2499)), 1);
  tail.update(false, at(2499));
  EXPECT_EQ(rig.log, "K");
  tail.update(false, at(2500));
  EXPECT_EQ(rig.log, "KU");
  EXPECT_EQ(tail.wait_ms(at(2500)), -1);  // unkeyed: nothing more is due
  tail.update(false, at(9000));
  EXPECT_EQ(rig.log, "KU");
}

TEST_F(IdleTailTest, SamplesWithinTheTailKeepTheTransmitterKeyed) {
  IdleTail tail(&ptt, start, milliseconds(1500));
  tail.update(true, at(0));
  tail.update(false, at(100));
  tail.update(true, at(1500));  // a gap shorter than the tail
  tail.update(false, at(1600));
  tail.update(false, at(3000));  // 1400 ms into the new gap
  EXPECT_EQ(rig.log, "K");
  tail.update(false, at(3100));
  EXPECT_EQ(rig.log, "KU");
  tail.update(true, at(5000));  // samples again after the unkey: keyed again
  EXPECT_EQ(rig.log, "KUK");
}

TEST_F(IdleTailTest, AKeyAtStartIsDroppedATailLaterWhenNoSamplesCome) {
  ptt.key();  // the tool keys at start, to report a failure there
  IdleTail tail(&ptt, start, milliseconds(1500));
  EXPECT_EQ(tail.wait_ms(at(0)), 1500);
  tail.update(false, at(1500));
  EXPECT_EQ(rig.log, "KU");
}

TEST_F(IdleTailTest, AFailedKeyIsTriedAgainOnlyWhenSamplesComeBack) {
  rig.fail_key = true;
  IdleTail tail(&ptt, start, milliseconds(1500));
  EXPECT_THROW(tail.update(true, at(0)), ToolError);
  tail.update(true, at(100));  // no retry while the same stretch plays
  EXPECT_EQ(tail.wait_ms(at(100)), -1);
  tail.update(false, at(200));
  EXPECT_EQ(tail.wait_ms(at(200)), -1);  // not keyed: nothing to wait for
  rig.fail_key = false;
  tail.update(true, at(300));
  EXPECT_EQ(rig.log, "KK");
  EXPECT_TRUE(ptt.keyed());
}

TEST(IdleTail, WithoutPushToTalkDoesNothing) {
  auto now = IdleTail::Clock::now();
  IdleTail tail(nullptr, now);
  tail.update(true, now);
  tail.update(false, now + std::chrono::seconds(10));
  EXPECT_EQ(tail.wait_ms(now), -1);
}

class PttSessionTest : public IdleTailTest {
 protected:
  std::unique_ptr<PushToTalk> fresh() { return std::make_unique<RecordingPtt>(rig); }
  std::vector<std::string> lines;
  PttSession::Log log = [this](const std::string& line) { lines.push_back(line); };
};

TEST_F(PttSessionTest, KeysAtStartFollowsTheTailAndUnkeysAtTheEnd) {
  {
    PttSession session(fresh(), log, start, milliseconds(1500));
    EXPECT_EQ(rig.log, "K");
    session.update(true, at(100));
    session.update(false, at(200));
    EXPECT_EQ(session.wait_ms(at(200)), 300);  // the heartbeat is due before the tail ends
    session.update(false, at(1700));
    session.update(true, at(2000));
    EXPECT_EQ(rig.log, "KUK");
  }
  EXPECT_EQ(rig.log, "KUKU");
  EXPECT_FALSE(rig.keyed);
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "push-to-talk: keyed, recording", "push-to-talk: unkeyed, nothing to play",
                "push-to-talk: keyed, samples came", "push-to-talk: unkeyed, playback ends"}));
}

TEST_F(PttSessionTest, AFailedKeyAtStartIsThrownLaterFailuresAreLogged) {
  rig.fail_key = true;
  EXPECT_THROW(PttSession(fresh(), log, start), ToolError);
  rig.fail_key = false;
  rig.log.clear();

  PttSession session(fresh(), log, start, milliseconds(1500));
  session.update(false, at(1500));
  rig.fail_key = true;
  session.update(true, at(2000));  // logged, not thrown: the playback goes on
  EXPECT_EQ(lines.back(), "push-to-talk: no answer");
  rig.fail_key = false;
  session.update(false, at(2100));
  session.update(true, at(2200));
  EXPECT_TRUE(rig.keyed);
  rig.fail_unkey = true;
  session.release();
  EXPECT_EQ(lines.back(), "push-to-talk: line stuck");
  EXPECT_EQ(session.wait_ms(at(2300)), -1);
  session.update(true, at(2400));  // released: nothing more happens
  EXPECT_EQ(rig.log, "KUKKU");
}

TEST_F(PttSessionTest, WhileKeyedTheHeartbeatComesEveryIntervalAndBoundsTheWait) {
  PttSession session(fresh(), log, start, milliseconds(1500));  // keyed at 0
  session.update(true, at(100));
  EXPECT_EQ(session.wait_ms(at(100)), 400);  // playing: no tail, but a heartbeat due at 500
  session.update(true, at(499));
  EXPECT_EQ(rig.beats, 0);
  session.update(true, at(500));
  session.update(true, at(600));
  EXPECT_EQ(rig.beats, 1);
  EXPECT_EQ(session.wait_ms(at(600)), 400);
  session.update(true, at(4000));  // late, as after a stall: one heartbeat, the next 500 on
  EXPECT_EQ(rig.beats, 2);
  EXPECT_EQ(session.wait_ms(at(4000)), 500);
  session.update(false, at(4100));
  EXPECT_EQ(session.wait_ms(at(4100)), 400);  // the heartbeat comes before the tail's end
  session.update(false, at(5600));            // the heartbeat, then the tail unkeys
  EXPECT_EQ(rig.beats, 3);
  EXPECT_EQ(session.wait_ms(at(5600)), -1);  // unkeyed: no heartbeat is due
  session.update(false, at(9000));
  EXPECT_EQ(rig.beats, 3);
  session.update(true, at(10000));  // a key starts a fresh guardian: the interval starts again
  EXPECT_EQ(session.wait_ms(at(10000)), 500);
}

TEST_F(PttSessionTest, AfterTheGuardianHasUnkeyedItKeysAgainWhenTheTailWouldHaveIt) {
  const std::string unkeyed =
      "push-to-talk: unkeyed by the guardian, which had no heartbeat for 2 s (was the tool "
      "stopped?)";
  const std::string keyed_again = "push-to-talk: keyed again, playback goes on";
  struct Case {
    const char* what;
    bool before, after;  // samples queued at the update before the stall, and at the one after
    int tail_ms;
    bool fail_key;
    std::vector<std::string> lines;  // logged by the update after the stall
  };
  const Case cases[] = {
      {"playing through the stall", true, true, 1500, false, {unkeyed, keyed_again}},
      {"the queue ran dry in the stall", true, false, 1500, false, {unkeyed, keyed_again}},
      {"the tail still runs", false, false, 5000, false, {unkeyed, keyed_again}},
      {"the tail ran out in the stall", false, false, 1500, false, {unkeyed}},
      {"keying again fails", true, true, 1500, true, {unkeyed, "push-to-talk: no answer"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Record record;
    std::vector<std::string> logged;
    PttSession session(
        std::make_unique<RecordingPtt>(record),
        [&](const std::string& line) { logged.push_back(line); }, start, milliseconds(c.tail_ms));
    session.update(c.before, at(100));
    record.guardian_unkeys = true;
    record.fail_key = c.fail_key;
    logged.clear();
    session.update(c.after, at(3000));  // the tool was stopped from 100 to 3000
    EXPECT_EQ(logged, c.lines);
    EXPECT_EQ(record.keyed, c.lines.back() == keyed_again);
  }
}

// The transmitter's faults at the session: the start-up gap, a sound device away, unkeys that
// fail; each row a run of updates and what the rig and the fault line saw.
TEST_F(PttSessionTest, TheStartHoldKeepsOneKeyThroughASlowFirstCapture) {
  PttSession session(fresh(), log, start, milliseconds(1500), milliseconds(0), seconds(4));
  session.update(false, at(1500));
  session.update(false, at(3900));
  session.update(true, at(4000));  // the first file, later than the tail but within the hold
  EXPECT_EQ(rig.log, "K");
  session.update(false, at(4100));
  session.update(false, at(5600));  // after the first samples the ordinary tail applies
  EXPECT_EQ(rig.log, "KU");
}

TEST_F(PttSessionTest, AStartWhoseAudioNeverComesIsUnkeyedAfterTheHold) {
  PttSession session(fresh(), log, start, milliseconds(1500), milliseconds(0), seconds(4));
  session.update(false, at(3500));
  EXPECT_EQ(session.wait_ms(at(3500)), 500);  // the hold still runs, to 4000
  session.update(false, at(3999));
  EXPECT_EQ(rig.log, "K");
  session.update(false, at(4000));
  EXPECT_EQ(rig.log, "KU");
}

TEST_F(PttSessionTest, AwayDeviceUnkeysAtOnceAndItsReturnWithSamplesKeysAgain) {
  PttSession session(fresh(), log, start, milliseconds(1500));
  session.update(true, at(100));
  session.device_away(at(200));  // samples wait, but nothing reaches the radio
  EXPECT_EQ(rig.log, "KU");
  session.device_away(at(5000));
  EXPECT_EQ(rig.log, "KU");
  session.update(true, at(9000));  // back, and the queue still holds samples
  EXPECT_EQ(rig.log, "KUK");
  EXPECT_EQ(lines[1], "push-to-talk: unkeyed, the sound device is away");
  EXPECT_EQ(lines[2], "push-to-talk: keyed, samples came");
}

TEST_F(PttSessionTest, FailedUnkeysGoToTheFaultLineAndLeaveTheMarkUnlessMadeGood) {
  struct Case {
    bool fail_tail_unkey;  // the idle tail's unkey fails
    bool fail_release;     // the unkey at the end fails
    bool marked;
  };
  for (Case c : {Case{false, false, false}, Case{true, false, false}, Case{false, true, true},
                 Case{true, true, true}}) {
    SCOPED_TRACE(::testing::Message() << c.fail_tail_unkey << c.fail_release);
    rig = Record{};
    std::vector<std::string> faults;
    std::string mark;
    {
      PttSession session(fresh(), log, start, milliseconds(1500));
      session.set_fault([&](const std::string& line) { faults.push_back(line); });
      session.set_left_keyed([&](const std::string& line) { mark = line; });
      session.update(true, at(0));
      rig.fail_unkey = c.fail_tail_unkey;
      session.update(false, at(100));
      session.update(false, at(1600));
      rig.fail_unkey = false;
      session.update(true, at(2000));
      rig.fail_unkey = c.fail_release;
    }
    const size_t failures = size_t{c.fail_tail_unkey} + size_t{c.fail_release};
    EXPECT_EQ(faults, std::vector<std::string>(failures, "push-to-talk: line stuck"));
    EXPECT_EQ(mark, c.marked ? "push-to-talk: line stuck" : "");
  }
}

// A try that fails on the way out leaves the mark at once; a later try that unkeys clears it.
TEST_F(PttSessionTest, TheMarkOfAFailedTryOnTheWayOutIsClearedWhenALaterTryUnkeys) {
  for (bool last_fails : {false, true}) {
    SCOPED_TRACE(last_fails);
    rig = Record{};
    std::vector<std::string> marks;
    {
      PttSession session(fresh(), log, start, milliseconds(1500));
      session.set_left_keyed([&](const std::string& line) { marks.push_back(line); });
      session.update(true, at(0));
      rig.failed_tries = 1;
      rig.fail_unkey = last_fails;
    }
    EXPECT_EQ(marks, (std::vector<std::string>{"push-to-talk: line stuck; trying again",
                                               last_fails ? "push-to-talk: line stuck" : ""}));
  }
}

TEST(PttSession, WithoutPushToTalkDoesNothing) {
  std::vector<std::string> lines;
  PttSession session(PttSetting{}, [&](const std::string& line) { lines.push_back(line); });
  session.update(true, PttSession::Clock::now());
  EXPECT_EQ(session.wait_ms(PttSession::Clock::now()), -1);
  session.release();
  EXPECT_TRUE(lines.empty());
}

TEST_F(PttSessionTest, TheAudioWaitsForTheLeadAfterEveryKey) {
  using Clock = PttSession::Clock;
  const milliseconds lead(80);
  // The lead counts on the steady clock from when the key was done, within the call.
  auto keys = [&](auto call) {
    Clock::time_point before = Clock::now();
    call();
    Clock::time_point after = Clock::now();
    return [=](Clock::time_point from) { return from >= before + lead && from <= after + lead; };
  };
  std::unique_ptr<PttSession> session;
  auto at_start = keys([&] {
    session = std::make_unique<PttSession>(fresh(), log, start, milliseconds(1500), lead);
  });
  EXPECT_TRUE(at_start(session->audio_from()));
  session->update(true, at(100));
  EXPECT_TRUE(at_start(session->audio_from()));  // still the same key
  session->update(false, at(200));
  session->update(false, at(1700));  // the tail unkeys: nothing is held back
  EXPECT_EQ(session->audio_from(), Clock::time_point::min());
  auto samples_came = keys([&] { session->update(true, at(2000)); });
  EXPECT_TRUE(samples_came(session->audio_from()));
  rig.guardian_unkeys = true;
  auto keyed_again = keys([&] { session->update(true, at(2500)); });  // after the guardian
  EXPECT_TRUE(keyed_again(session->audio_from()));
  rig.guardian_unkeys = true;
  rig.fail_key = true;
  session->update(true, at(3000));  // not keyed again: the audio goes to the VOX
  EXPECT_EQ(session->audio_from(), Clock::time_point::min());
  session->release();
  EXPECT_EQ(session->audio_from(), Clock::time_point::min());
  EXPECT_EQ(PttSession(PttSetting{}, log).audio_from(), Clock::time_point::min());
}

}  // namespace
}  // namespace sndtools
