// The lookup of an ALSA name in ALSA's configuration: the server's plugin, directly or as one
// side of an asym, followed through string references.
#include "sound_io/alsa_served_name.h"

#include <alsa/asoundlib.h>

#include <initializer_list>
#include <memory>
#include <string_view>

namespace sndtools {
namespace {

constexpr int kMostReferences = 4;  // a name that refers to a name that refers ...

using Top = std::unique_ptr<snd_config_t, decltype(&snd_config_unref)>;
using Definition = std::unique_ptr<snd_config_t, decltype(&snd_config_delete)>;

std::optional<std::string> string_of(snd_config_t* node) {
  const char* text = nullptr;
  if (snd_config_get_type(node) != SND_CONFIG_TYPE_STRING ||
      snd_config_get_string(node, &text) < 0 || text == nullptr) {
    return std::nullopt;
  }
  return std::string(text);
}

std::optional<std::string> field(snd_config_t* definition, const char* key) {
  snd_config_t* node = nullptr;
  if (snd_config_search(definition, key, &node) < 0) return std::nullopt;
  return string_of(node);
}

// Whether every field of the compound is one of these.
bool only_fields(snd_config_t* compound, std::initializer_list<std::string_view> allowed) {
  snd_config_iterator_t i;
  snd_config_iterator_t next;
  snd_config_for_each(i, next, compound) {
    const char* id = nullptr;
    if (snd_config_get_id(snd_config_iterator_entry(i), &id) < 0 || id == nullptr) return false;
    bool known = false;
    for (std::string_view name : allowed) known = known || name == id;
    if (!known) return false;
  }
  return true;
}

std::optional<ServerRoute> route_of(snd_config_t* top, snd_config_t* pcm,
                                    PcmDevice::Direction direction, int depth);

// A PCM named by a string: its definition, looked up afresh (with its arguments, as in
// "pulse:DEVICE").
std::optional<ServerRoute> route_of_name(snd_config_t* top, const std::string& name,
                                         PcmDevice::Direction direction, int depth) {
  if (depth > kMostReferences) return std::nullopt;
  snd_config_t* raw = nullptr;
  if (snd_config_search_definition(top, "pcm", name.c_str(), &raw) < 0) return std::nullopt;
  Definition definition(raw, snd_config_delete);
  return route_of(top, definition.get(), direction, depth);
}

std::optional<ServerRoute> route_of(snd_config_t* top, snd_config_t* pcm,
                                    PcmDevice::Direction direction, int depth) {
  if (std::optional<std::string> name = string_of(pcm)) {
    return route_of_name(top, *name, direction, depth + 1);
  }
  if (snd_config_get_type(pcm) != SND_CONFIG_TYPE_COMPOUND) return std::nullopt;
  std::optional<std::string> type = field(pcm, "type");
  if (type == "pulse") {
    // handle_underrun only tells the plugin how to report an underrun; the tools count theirs.
    if (!only_fields(pcm, {"type", "server", "device", "handle_underrun", "hint", "comment"})) {
      return std::nullopt;
    }
    ServerRoute route;
    snd_config_t* node = nullptr;
    for (auto [key, value] : {std::pair{"server", &route.server}, {"device", &route.device}}) {
      if (snd_config_search(pcm, key, &node) < 0) continue;
      std::optional<std::string> text = string_of(node);
      if (!text) return std::nullopt;
      *value = *text;
    }
    // pulse: names part source and sink at a comma, so such a device has no pulse: name.
    if (route.device.find(',') != std::string::npos) return std::nullopt;
    return route;
  }
  if (type == "asym") {
    if (!only_fields(pcm, {"type", "playback", "capture", "hint", "comment"})) return std::nullopt;
    snd_config_t* side = nullptr;
    const char* key = direction == PcmDevice::Direction::Capture ? "capture" : "playback";
    if (snd_config_search(pcm, key, &side) < 0) return std::nullopt;
    if (string_of(side)) return route_of(top, side, direction, depth);
    // A slave compound: the PCM alone, without parameters (format, rate, channels) to honour.
    if (snd_config_get_type(side) != SND_CONFIG_TYPE_COMPOUND || !only_fields(side, {"pcm"})) {
      return std::nullopt;
    }
    snd_config_t* slave = nullptr;
    if (snd_config_search(side, "pcm", &slave) < 0) return std::nullopt;
    return route_of(top, slave, direction, depth);
  }
  return std::nullopt;
}

}  // namespace

std::optional<ServerRoute> alsa_server_route(const std::string& name,
                                             PcmDevice::Direction direction) {
  snd_config_t* raw = nullptr;
  if (snd_config_update_ref(&raw) < 0) return std::nullopt;
  Top top(raw, snd_config_unref);
  return route_of_name(top.get(), name, direction, 0);
}

}  // namespace sndtools
