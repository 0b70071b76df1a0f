// Which implementation serves a device name, and the devices there are to name.
#include "sound_io/pcm_device.h"

#include "sound_io/alsa_pcm.h"

namespace sndtools {

std::unique_ptr<PcmDevice> open_pcm_device(const std::string& name, PcmDevice::Direction direction,
                                           int rate) {
  return std::make_unique<AlsaPcm>(name, direction, rate);
}

std::vector<SoundDevice> list_sound_devices(PcmDevice::Direction direction) {
  return list_alsa_devices(direction);
}

}  // namespace sndtools
