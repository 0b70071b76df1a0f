// The push-to-talk of one run of the playback tool on the radio side: keyed when the run starts,
// kept by the idle tail while samples come, released when the run ends, with the guardian's
// heartbeat in between, and the lead after each key before which no audio may be played. A failure
// to key at start stops the start; later failures go to the log and the playback goes on, since a
// lost key is no reason to stop the audio. When the guardian has unkeyed because the tool stalled,
// the session keys again as the tail would have it.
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

  // Opens the push-to-talk the setting names and keys it. Throws ToolError when either fails,
  // for the start command to report. Kind::None gives a session that does nothing.
  PttSession(const PttSetting& setting, Log log, Clock::time_point now = Clock::now(),
             Clock::duration tail = IdleTail::kDefaultTail);
  // The same over a push-to-talk already open; null gives a session that does nothing.
  PttSession(std::unique_ptr<PushToTalk> ptt, Log log, Clock::time_point now,
             Clock::duration tail = IdleTail::kDefaultTail, Clock::duration lead = kDefaultPttLead);
  ~PttSession() { release(); }
  PttSession(const PttSession&) = delete;
  PttSession& operator=(const PttSession&) = delete;

  // Whether the play queue holds samples now: see IdleTail::update. Gives the heartbeat when it
  // is due, and keys again when the guardian has unkeyed. Logs each key and unkey and every
  // failure instead of throwing.
  void update(bool has_samples, Clock::time_point now);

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

  std::unique_ptr<PushToTalk> ptt_;
  Log log_;
  IdleTail tail_;
  Clock::duration lead_;
  Clock::time_point last_beat_;  // or the last key, which starts a fresh guardian
  Clock::time_point keyed_at_;   // when the last key was done, on the steady clock
};

}  // namespace sndtools
