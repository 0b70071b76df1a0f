// Which implementation serves a device name, and the devices there are to name.
#include "sound_io/pcm_device.h"

#include "sound_io/alsa_pcm.h"
#include "sound_io/pulse_pcm.h"

namespace sndtools {

std::unique_ptr<PcmDevice> open_pcm_device(const std::string& name, PcmDevice::Direction direction,
                                           int rate) {
  if (name.starts_with(kPulsePrefix)) return std::make_unique<PulsePcm>(name, direction, rate);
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
