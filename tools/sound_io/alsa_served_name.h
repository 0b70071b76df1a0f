// Whether an ALSA PCM name only leads to the sound server: its definition in ALSA's
// configuration is the server's plugin (or the direction's side of an asym that is), with
// nothing else the tools could not do as well by opening the server themselves.
#pragma once

#include <optional>
#include <string>

#include "sound_io/pcm_device.h"

namespace sndtools {

// Where the plugin's definition sends one direction: its server (empty for the one libpulse
// finds by itself: PULSE_SERVER, else the user's) and its device (empty for the server's
// default source or sink).
struct ServerRoute {
  std::string server;
  std::string device;
};

// The route of the ALSA name for that direction, when its definition (reached through string
// references to other PCM definitions, at most a few deep) is `type pulse` with at most
// `server`, `device`, `handle_underrun` and a hint, or a `type asym` whose side for the
// direction is such a PCM. Nothing for any other name: another type, a `fallback`, slave
// parameters, a name ALSA does not define, a configuration that does not parse.
std::optional<ServerRoute> alsa_server_route(const std::string& name,
                                             PcmDevice::Direction direction);

}  // namespace sndtools
