// Push-to-talk on an inverted serial line: low while keyed, high while not. hamlib cannot do
// this (it drives the line high to key and low to unkey, then closes the port, and has no
// setting for the polarity), so this keyer sets the line itself with TIOCMBIS and TIOCMBIC.
#pragma once

#include <string>

#include "base/posix_files.h"
#include "ptt/keyer.h"
#include "ptt/ptt_setting.h"

namespace sndtools {

class SerialLineKeyer : public Keyer {
 public:
  // Opens setting.device and raises setting.line (unkeyed). The device is held open for the
  // keyer's life with HUPCL cleared, so that closing it leaves the line high: a closed port
  // would otherwise drop the line and key the transmitter. Throws ToolError.
  explicit SerialLineKeyer(const PttSetting& setting);

  void set(bool keyed) override;
  void unkey_in_guardian() noexcept override;
  std::vector<int> descriptors() const override { return {fd_.get()}; }

 private:
  PttSetting setting_;
  FileDescriptor fd_;
  int line_bit_;  // TIOCM_RTS or TIOCM_DTR
};

// What keeps device from serving as a PTT line: that it cannot be opened, or that it has no
// modem control lines (a pseudo-terminal has none), as one phrase; empty when neither holds.
// Opening a serial port raises RTS and DTR for a moment, so only call it once something failed.
std::string serial_device_problem(const std::string& device);

}  // namespace sndtools
