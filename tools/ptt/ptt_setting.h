// The push-to-talk setting (SNDTOOLS_PTT) read into its parts: which way the transmitter is
// keyed, where, and on which line, with the lead before the audio (SNDTOOLS_PTT_LEAD). Reading
// it opens nothing, so a start command can check it.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "protocol/tool_settings.h"

namespace sndtools {

constexpr std::string_view kPttVariable = protocol::variable_name(protocol::Variable::Ptt);
constexpr std::string_view kPttLeadVariable = protocol::variable_name(protocol::Variable::PttLead);

// How long after the key the first audio reaches the sound device, so that the radio's relays
// have settled before there is RF.
constexpr std::chrono::milliseconds kDefaultPttLead{50};
constexpr std::chrono::milliseconds kMaxPttLead{1000};

struct PttSetting {
  enum class Kind {
    None,     // unset or empty: the radio's VOX keys the transmitter
    Rigctld,  // a running hamlib rigctld, over TCP
    Serial,   // a modem control line of a serial port
  };
  enum class Line { Rts, Dtr };

  Kind kind = Kind::None;
  std::string address;  // Rigctld: "HOST:PORT" as hamlib takes it (HOST may be "[::1]")
  std::string device;   // Serial: the device path, as written
  Line line = Line::Rts;
  bool inverted = false;  // Serial: the line is low while keyed and high while not
  std::chrono::milliseconds lead = kDefaultPttLead;
};

// Reads one of
//   rigctld:HOST:PORT          PORT 1..65535
//   serial:DEVICE:rts          RTS high while keyed
//   serial:DEVICE:dtr          DTR high while keyed
//   serial:DEVICE:rts:invert   the line low while keyed (dtr:invert likewise)
// or the empty text (Kind::None). The words rigctld, serial, rts, dtr and invert may be in any
// case; fields are split from the right, so HOST and DEVICE may hold colons themselves
// (/dev/serial/by-path/... names do). Throws a usage error naming SNDTOOLS_PTT otherwise.
PttSetting parse_ptt_setting(std::string_view text);

// Reads the lead: whole milliseconds from 0 to kMaxPttLead; the empty text gives the default.
// Throws a usage error naming SNDTOOLS_PTT_LEAD otherwise.
std::chrono::milliseconds parse_ptt_lead(std::string_view text);

// "rigctld at HOST:PORT", "RTS of DEVICE", "inverted DTR of DEVICE": for messages and the log.
std::string describe(const PttSetting& setting);

}  // namespace sndtools
