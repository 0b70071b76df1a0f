// Push-to-talk through hamlib: a rigctld over the network (hamlib's NET rigctl model), or the
// RTS or DTR line of a serial port through hamlib's PTT port on its dummy rig.
#pragma once

#include <memory>
#include <string>

#include "ptt/keyer.h"
#include "ptt/ptt_setting.h"

struct s_rig;

namespace sndtools {

class RigKeyer : public Keyer {
 public:
  // Connects to the rigctld at setting.address ("HOST:PORT"), or sets up the serial PTT port
  // setting.device on setting.line (not inverted: hamlib drives the line high to key). Throws
  // ToolError when the rigctld cannot be reached, does not answer (hamlib waits 0.75 s for each
  // reply, here and on keying) or offers no PTT, or when the port cannot be used.
  explicit RigKeyer(const PttSetting& setting);
  ~RigKeyer() override;
  RigKeyer(const RigKeyer&) = delete;
  RigKeyer& operator=(const RigKeyer&) = delete;

  void set(bool keyed) override;
  void unkey_in_guardian() noexcept override;
  std::vector<int> descriptors() const override;

 private:
  s_rig* rig_ = nullptr;
  PttSetting setting_;
};

}  // namespace sndtools
