// Which implementation serves a device name, and the devices there are to name.
#include "sound_io/pcm_device.h"

#include "base/tool_error.h"
#include "sound_io/alsa_pcm.h"
#include "sound_io/alsa_served_name.h"
#include "sound_io/pulse_pcm.h"

namespace sndtools {
namespace {

// An ALSA name that only leads to the sound server, opened on the server itself: the plugin
// would put a thread of its own and a lock between the server and the device thread, and
// wake two or three times as often for the same periods.
class ServedAlsaPcm : public PcmDevice {
 public:
  ServedAlsaPcm(const std::string& name, const ServerRoute& route, Direction direction, int rate)
      : name_(name),
        chosen_by_server_(route.device.empty()),
        device_(std::string(kPulsePrefix) + route.device, direction, rate, route.server) {
    // "pulse:DEVICE: 11025 Hz, ..." told as the ALSA name the operator gave, with the device
    // the server chose.
    const std::string opened_on = device_.reopen_name().substr(kPulsePrefix.size());
    description_ = name + " (ALSA, the sound server's " + opened_on + " directly)" +
                   device_.description().substr(kPulsePrefix.size() + route.device.size());
  }

  size_t period_frames() const override { return device_.period_frames(); }
  size_t piece_frames() const override { return device_.piece_frames(); }
  void read_period(float* out) override { device_.read_period(out); }
  void write_frames(const float* in, size_t frames) override { device_.write_frames(in, frames); }
  void wait_for_room(size_t frames) override { device_.wait_for_room(frames); }
  void stop() override { device_.stop(); }
  unsigned xruns() const override { return device_.xruns(); }
  std::string description() const override { return description_; }
  // The ALSA name again: its definition may name a server that a pulse: name cannot.
  std::string reopen_name() const override { return name_; }
  // The stream itself stays on its device, but a definition that names none leaves the device
  // to the server, which may choose another one when the name is opened again.
  bool moved_unseen() const override { return chosen_by_server_; }

 private:
  std::string name_;
  bool chosen_by_server_;
  PulsePcm device_;
  std::string description_;
};

}  // namespace

std::unique_ptr<PcmDevice> open_pcm_device(const std::string& name, PcmDevice::Direction direction,
                                           int rate) {
  if (name.starts_with(kPulsePrefix)) return std::make_unique<PulsePcm>(name, direction, rate);
  if (std::optional<ServerRoute> route = alsa_server_route(name, direction)) {
    try {
      return std::make_unique<ServedAlsaPcm>(name, *route, direction, rate);
    } catch (const ToolError&) {
      // The server as ALSA's plugin reaches it, with whatever the plugin does about it.
    }
  }
  return std::make_unique<AlsaPcm>(name, direction, rate);
}

std::string unseen_move_warning(const PcmDevice& device, const std::string& name) {
  if (!device.moved_unseen()) return "";
  return "ALSA's " + name + " may be moved by the sound server unseen; use " +
         std::string(kPulsePrefix) + "NAME";
}

std::vector<SoundDevice> list_sound_devices(PcmDevice::Direction direction) {
  std::vector<SoundDevice> devices = list_alsa_devices(direction);
  std::vector<SoundDevice> served = list_pulse_devices(direction);
  devices.insert(devices.end(), served.begin(), served.end());
  return devices;
}

}  // namespace sndtools
