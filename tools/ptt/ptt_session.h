// The push-to-talk of one run of the playback tool on the radio side: keyed when the run starts,
// kept by the idle tail while samples come, released when the run ends, with the guardian's
// heartbeat in between, and the lead after each key before which no audio may be played. A failure
// to key at start stops the start; later failures go to the log and the playback goes on, since a
// lost key is no reason to stop the audio. When the guardian has unkeyed because the tool stalled,
// the session keys again as the tail would have it.
//
// A failed unkey is a fault the operator must see at once: it goes to the fault line (the
// terminal, through the tool's log) as each try fails, and when the run ends after one that was
// not made good by a later unkey, the left-keyed mark tells the stop command. The key made at
// start is held through the start-up gap of a pass (kStartHold), until the first samples come;
// while the sound device is away the transmitter is unkeyed, and keyed again once it is back
// with samples to play.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ptt/idle_tail.h"
#include "ptt/ptt.h"
#include "ptt/ptt_setting.h"

namespace sndtools {

class PttSession {
 public:
  using Clock = IdleTail::Clock;
  using Log = std::function<void(const std::string& line)>;

  // How long the key made at start is held while the first samples have yet to come: longer
  // than the slowest first capture seen (1.7 s), so a pass starts with one key, and short enough
  // that a pass whose audio never comes does not stay keyed for long.
  static constexpr Clock::duration kStartHold = std::chrono::seconds(4);

  // Opens the push-to-talk the setting names and keys it. Throws ToolError when either fails,
  // for the start command to report. Kind::None gives a session that does nothing.
  PttSession(const PttSetting& setting, Log log, Clock::time_point now = Clock::now(),
             Clock::duration tail = IdleTail::kDefaultTail);
  // The same over a push-to-talk already open; null gives a session that does nothing.
  // start_hold as IdleTail takes it (none by default).
  PttSession(std::unique_ptr<PushToTalk> ptt, Log log, Clock::time_point now,
             Clock::duration tail = IdleTail::kDefaultTail, Clock::duration lead = kDefaultPttLead,
             Clock::duration start_hold = Clock::duration::zero());
  ~PttSession() { release(); }
  PttSession(const PttSession&) = delete;
  PttSession& operator=(const PttSession&) = delete;

  // Where failed unkeys are told (each try that fails, at once); the log unless set.
  void set_fault(Log fault);
  // Called by release() when the run ends with the transmitter perhaps still keyed: the last
  // unkey failed and none succeeded since. A try that fails on the way out calls it at once;
  // when a later try then succeeds it is called again with an empty line, which clears the
  // mark. Not called otherwise.
  void set_left_keyed(Log mark) { left_keyed_ = std::move(mark); }

  // Whether the play queue holds samples now: see IdleTail::update. Gives the heartbeat when it
  // is due, and keys again when the guardian has unkeyed. Logs each key and unkey and every
  // failure instead of throwing.
  void update(bool has_samples, Clock::time_point now);

  // The sound device is away, so nothing that plays reaches the radio: unkeys now (logged), and
  // counts the queue as empty, so that the next update() with samples, once the device is
  // back, keys again.
  void device_away(Clock::time_point now);

  // How long the caller may block before the next update: see IdleTail::wait_ms, and while
  // keyed no longer than until the next heartbeat is due.
  int wait_ms(Clock::time_point now) const;

  // The earliest the audio may reach the sound device: the lead after the last key while keyed,
  // counted on the steady clock from when the key was done (a rigctld's reply, say), whatever
  // the now of the call that keyed. Clock::time_point::min() while unkeyed or without
  // push-to-talk: a key that failed leaves the audio to the radio's VOX.
  Clock::time_point audio_from() const;

  // The shutdown path (a stop signal, an error): unkeys now and logs a failure. Later calls and
  // the destructor do nothing more.
  void release() noexcept;

 private:
  // The heartbeat, and keying again when it tells that the guardian has unkeyed.
  void beat(bool has_samples, Clock::time_point now);
  // A key asked for at now is done: the heartbeat's interval and the lead start.
  void mark_keyed(Clock::time_point now);
  // After an unkey was tried: remembers a failure (told as a fault) or forgets an earlier one.
  void unkey_done(const std::string& problem);

  std::unique_ptr<PushToTalk> ptt_;
  Log log_;
  Log fault_;
  Log left_keyed_;
  bool releasing_ = false;
  bool marked_ = false;        // left_keyed_ was called for a try that failed on the way out
  std::string unkey_failure_;  // the last failed unkey's message, until an unkey succeeds
  IdleTail tail_;
  Clock::duration lead_;
  Clock::time_point last_beat_;  // or the last key, which starts a fresh guardian
  Clock::time_point keyed_at_;   // when the last key was done, on the steady clock
};

}  // namespace sndtools
