// ALSA names that only lead to the sound server: which definitions resolve to a server, source
// and sink, and which keep the ALSA path, read from a private ALSA configuration.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "sound_io/alsa_served_name.h"
#include "temp_dir_test_support.h"

namespace sndtools {
namespace {

constexpr auto kCapture = PcmDevice::Direction::Capture;
constexpr auto kPlayback = PcmDevice::Direction::Playback;

// Each definition is either looked up by name in the two tests or used by one that is:
// live_radio's playback goes through to_radio, and to_file and with_fallback name nothing. Several
// differ from a served one by a single property, so that a failure points at that property.
constexpr const char* kConfiguration = R"(
pcm.radio { type pulse server "unix:/run/radio/native" device "radio.monitor" hint.description "x" }
pcm.plain { type pulse }
pcm.to_radio { type pulse device "radio" handle_underrun true }
pcm.live_radio {
  type asym
  capture.pcm { type pulse server "unix:/run/radio/native" device "radio.monitor" }
  playback.pcm "to_radio"
}
pcm.alias "live_radio"
pcm.with_args {
  @args [ DEVICE ]
  @args.DEVICE { type string default "" }
  type pulse
  device $DEVICE
}
pcm.card { type hw card 0 }
pcm.nothing { type null }
pcm.to_file { type file slave.pcm "nothing" file "/dev/null" }
pcm.with_fallback { type pulse device "radio" fallback "nothing" }
pcm.comma { type pulse device "a,b" }
pcm.half { type asym capture.pcm "plain" playback.pcm "card" }
pcm.slave_rate { type asym capture { pcm "plain" rate 8000 } playback.pcm "card" }
pcm.plugged { type plug slave.pcm "plain" }
)";

class AlsaServedName : public testing::Test {
 protected:
  // Runs once, before the first test of the suite. The temporary stream is destroyed at the end of
  // its statement, so the file is flushed and closed before a lookup can read it.
  static void SetUpTestSuite() {
    directory_ = std::make_unique<TempDir>("alsa-served");
    std::ofstream(directory_->file("asound.conf")) << kConfiguration;
    // The last argument, 1, replaces a path inherited from the environment, which would otherwise
    // win and let the machine's own definitions decide the results.
    setenv("ALSA_CONFIG_PATH", directory_->file("asound.conf").c_str(), 1);
  }
  static void TearDownTestSuite() { directory_.reset(); }
  static std::unique_ptr<TempDir> directory_;
};

// A pointer, so that the directory is made in SetUpTestSuite and not during static initialisation,
// and removed in TearDownTestSuite.
std::unique_ptr<TempDir> AlsaServedName::directory_;

// "server|device", or "ALSA" for a name that keeps the ALSA path.
std::string route(const std::string& name, PcmDevice::Direction direction) {
  std::optional<ServerRoute> found = alsa_server_route(name, direction);
  // A definition that names neither server nor device, such as plain, still yields the bare
  // separator, so a route without names cannot be mistaken for no route at all.
  return found ? found->server + "|" + found->device : "ALSA";
}

TEST_F(AlsaServedName, ThePluginDirectlyOrAsOneSideOfAnAsymLeadsToItsServerAndDevice) {
  struct Case {
    const char* name;
    const char* capture;
    const char* playback;
  };
  // The text after the colon in with_args:phones fills the DEVICE argument. The two directions are
  // resolved apart: half has a route for capture, while its playback ends at the hw definition and
  // stays with ALSA.
  for (const Case& c : {
           Case{"radio", "unix:/run/radio/native|radio.monitor",
                "unix:/run/radio/native|radio.monitor"},
           Case{"plain", "|", "|"},
           Case{"to_radio", "|radio", "|radio"},
           Case{"live_radio", "unix:/run/radio/native|radio.monitor", "|radio"},
           Case{"alias", "unix:/run/radio/native|radio.monitor", "|radio"},
           Case{"with_args", "|", "|"},
           Case{"with_args:phones", "|phones", "|phones"},
           Case{"half", "|", "ALSA"},
       }) {
    EXPECT_EQ(route(c.name, kCapture), c.capture) << c.name;
    EXPECT_EQ(route(c.name, kPlayback), c.playback) << c.name;
  }
}

TEST_F(AlsaServedName, WhatTheServerCannotDoAsTheDefinitionSaysKeepsAlsa) {
  // comma is plain with a comma in its device, and slave_rate is half with a rate on the capture
  // side. no_such_name and hw:0 are not defined in the private configuration.
  for (const char* name : {"card", "nothing", "to_file", "with_fallback", "comma", "slave_rate",
                           "plugged", "no_such_name", "hw:0", ""}) {
    EXPECT_EQ(route(name, kCapture), "ALSA") << name;
    EXPECT_EQ(route(name, kPlayback), "ALSA") << name;
  }
}

}  // namespace
}  // namespace sndtools
