// Reading SNDTOOLS_PTT and SNDTOOLS_PTT_LEAD: the accepted forms with their parts, and the texts
// refused as malformed.
#include "ptt/ptt_setting.h"

#include <gtest/gtest.h>

#include "base/tool_error.h"

namespace sndtools {
namespace {

using Kind = PttSetting::Kind;
using Line = PttSetting::Line;

struct GoodCase {
  const char* text;
  Kind kind;
  const char* address_or_device;
  Line line;
  bool inverted;
  const char* description;
};

TEST(PttSetting, ReadsEveryForm) {
  const GoodCase cases[] = {
      {"", Kind::None, "", Line::Rts, false, "no push-to-talk"},
      {"rigctld:127.0.0.1:4532", Kind::Rigctld, "127.0.0.1:4532", Line::Rts, false,
       "rigctld at 127.0.0.1:4532"},
      {"RIGCTLD:shack-pi:1", Kind::Rigctld, "shack-pi:1", Line::Rts, false,
       "rigctld at shack-pi:1"},
      {"rigctld:[::1]:65535", Kind::Rigctld, "[::1]:65535", Line::Rts, false,
       "rigctld at [::1]:65535"},
      {"serial:/dev/ttyUSB0:rts", Kind::Serial, "/dev/ttyUSB0", Line::Rts, false,
       "RTS of /dev/ttyUSB0"},
      {"serial:/dev/ttyS1:DTR", Kind::Serial, "/dev/ttyS1", Line::Dtr, false, "DTR of /dev/ttyS1"},
      {"serial:/dev/ttyUSB0:rts:invert", Kind::Serial, "/dev/ttyUSB0", Line::Rts, true,
       "inverted RTS of /dev/ttyUSB0"},
      {"Serial:/dev/ttyACM0:dtr:INVERT", Kind::Serial, "/dev/ttyACM0", Line::Dtr, true,
       "inverted DTR of /dev/ttyACM0"},
      // Stable names under by-path hold colons of their own; the fields come from the right.
      {"serial:/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0:rts", Kind::Serial,
       "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", Line::Rts, false,
       "RTS of /dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"},
      // A device that happens to end in a line's name.
      {"serial:/tmp/rts:dtr", Kind::Serial, "/tmp/rts", Line::Dtr, false, "DTR of /tmp/rts"},
  };
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(c.text);
    PttSetting setting = parse_ptt_setting(c.text);
    EXPECT_EQ(setting.kind, c.kind);
    EXPECT_EQ(c.kind == Kind::Serial ? setting.device : setting.address, c.address_or_device);
    if (c.kind == Kind::Serial) {
      EXPECT_EQ(setting.line, c.line);
      EXPECT_EQ(setting.inverted, c.inverted);
    }
    EXPECT_EQ(describe(setting), c.description);
  }
}

TEST(PttSetting, RefusesMalformedTextsAsUsageErrors) {
  const char* const cases[] = {
      " ",
      "vox",
      "rigctld",
      "rigctld:",
      "rigctld:localhost",
      "rigctld::4532",
      "rigctld:localhost:",
      "rigctld:localhost:0",
      "rigctld:localhost:65536",
      "rigctld:localhost:-1",
      "rigctld:localhost:45x2",
      "rigctld:localhost:4532 ",
      "serial",
      "serial:/dev/ttyUSB0",
      "serial::rts",
      "serial:/dev/ttyUSB0:cts",
      "serial:/dev/ttyUSB0:invert",
      "serial:/dev/ttyUSB0:rts:inverted",
      "serial:/dev/ttyUSB0:!rts",
      "tcp:127.0.0.1:4532",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    try {
      parse_ptt_setting(text);
      ADD_FAILURE() << "accepted";
    } catch (const ToolError& error) {
      EXPECT_EQ(error.kind(), ToolError::Kind::Usage);
      std::string message = error.what();
      EXPECT_NE(message.find("SNDTOOLS_PTT"), std::string::npos) << message;
      EXPECT_NE(message.find(std::string("\"") + text + "\""), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
  }
}

TEST(PttSetting, ReadsTheLeadInWholeMillisecondsUpToASecond) {
  using std::chrono::milliseconds;
  EXPECT_EQ(parse_ptt_lead(""), milliseconds(50));
  EXPECT_EQ(parse_ptt_lead("0"), milliseconds(0));
  EXPECT_EQ(parse_ptt_lead("120"), milliseconds(120));
  EXPECT_EQ(parse_ptt_lead("1000"), milliseconds(1000));
  for (const char* text : {"1001", "-1", "50ms", "0.05", " 50", "fast"}) {
    SCOPED_TRACE(text);
    try {
      parse_ptt_lead(text);
      ADD_FAILURE() << "accepted";
    } catch (const ToolError& error) {
      EXPECT_EQ(error.kind(), ToolError::Kind::Usage);
      EXPECT_EQ(std::string(error.what()),
                std::string("SNDTOOLS_PTT_LEAD must be a whole number of "
                            "milliseconds from 0 to 1000, not \"") +
                    text + "\"");
    }
  }
}

}  // namespace
}  // namespace sndtools
