// The sound server's device names: which part of a pulse: name each direction takes.
#include <gtest/gtest.h>

#include "base/tool_error.h"
#include "sound_io/pulse_pcm.h"

namespace sndtools {
namespace {

TEST(PulseNames, CaptureTakesThePartBeforeTheCommaPlaybackThePartAfterIt) {
  constexpr auto kCapture = PcmDevice::Direction::Capture;
  constexpr auto kPlayback = PcmDevice::Direction::Playback;
  struct Case {
    const char* name;
    const char* source;  // "" is the server's default
    const char* sink;
  };
  for (const Case& c :
       {Case{"pulse:", "", ""}, Case{"pulse:radio", "radio", "radio"},
        Case{"pulse:mic,phones", "mic", "phones"}, Case{"pulse:,phones", "", "phones"},
        Case{"pulse:mic,", "mic", ""}, Case{"pulse:,", "", ""}}) {
    EXPECT_EQ(pulse_device_for(c.name, kCapture), c.source) << c.name;
    EXPECT_EQ(pulse_device_for(c.name, kPlayback), c.sink) << c.name;
  }
  EXPECT_THROW(pulse_device_for("pulse:a,b,c", kCapture), ToolError);
}

}  // namespace
}  // namespace sndtools
