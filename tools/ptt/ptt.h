// Push-to-talk for the playback tool: keys the transmitter while the radio side of a transmit
// pass plays, and unkeys it when the tool stops, is stopped, or dies.
//
// SNDTOOLS_PTT names the way (ptt_setting.h has the exact forms):
//   rigctld:HOST:PORT           a running hamlib rigctld, e.g. rigctld:127.0.0.1:4532
//   serial:DEVICE:rts|dtr       that line of a serial port, high while keyed, through hamlib
//   serial:DEVICE:rts|dtr:invert  the line low while keyed, set directly on the port
// Unset or empty means no push-to-talk: the radio's VOX keys the transmitter.
//
// Every key() starts a guardian process (guardian.h) that unkeys once the tool has gone, also
// after SIGKILL, or once the tool has given no heartbeat for a while (it was stopped, or hangs);
// the tool unkeys by itself on its way out through release().
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ptt/ptt_setting.h"

namespace sndtools {

class PushToTalk {
 public:
  // While keyed, heartbeat() is due at least this often; the guardian unkeys once it has heard
  // none for the silence limit.
  static constexpr std::chrono::milliseconds kHeartbeatInterval{500};
  static constexpr std::chrono::milliseconds kSilenceLimit{2000};
  // An unkey that fails is tried this many times in all, this far apart: a rigctld that does not
  // answer takes its reply timeout for each, and all of them end within the 2 s a stop command
  // gives the tool before it kills it.
  static constexpr int kUnkeyTries = 2;
  static constexpr std::chrono::milliseconds kUnkeyRetryPause{100};

  // Connects to the rigctld or sets up the serial port; nullptr for Kind::None. Throws
  // ToolError when that fails, e.g. when no rigctld answers at the address.
  static std::unique_ptr<PushToTalk> open(const PttSetting& setting);
  // open(parse_ptt_setting(text)); a malformed text throws a usage error.
  static std::unique_ptr<PushToTalk> from_setting(std::string_view text);

  virtual ~PushToTalk() = default;  // implementations unkey, as release() does

  // Keys the transmitter; nothing when it is keyed. Throws ToolError with a one-line message,
  // and then leaves the transmitter unkeyed as far as it can.
  virtual void key() = 0;
  // Unkeys the transmitter; nothing when it is not keyed. A failed try is told to the retry
  // report and tried again, up to kUnkeyTries in all. Throws ToolError when the last try failed;
  // the guardian is dismissed all the same.
  virtual void unkey() = 0;
  virtual bool keyed() const = 0;

  // Shows the guardian that the tool goes on, from the thread that keys; never blocks on the
  // guardian. Returns false when the guardian has unkeyed the transmitter since the last
  // heartbeat, for want of heartbeats (or because it was killed): the push-to-talk is then
  // unkeyed, its line dropped once more so that it agrees, and key() starts afresh. True
  // otherwise, also while not keyed. Never throws.
  virtual bool heartbeat() = 0;

  // unkey() for shutdown paths (a stop signal, /quit, an error): never throws, and returns the
  // error message for the log, empty when all went well.
  std::string release() noexcept;

  // "rigctld at 127.0.0.1:4532", "RTS of /dev/ttyUSB0": for the log.
  virtual std::string description() const = 0;

  // Where a failed unkey that is tried again is told at once (the message, then "trying
  // again"); nowhere unless set.
  void set_retry_report(std::function<void(const std::string& line)> report) {
    retry_report_ = std::move(report);
  }

 protected:
  void report_retry(const std::string& line) const {
    if (retry_report_) retry_report_(line);
  }

 private:
  std::function<void(const std::string& line)> retry_report_;
};

}  // namespace sndtools
