// The inverted serial PTT line over the tty modem-control ioctls, and the check that tells why
// a serial device cannot serve as a PTT line.
#include "ptt/serial_line_keyer.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/tool_error.h"

namespace sndtools {
namespace {

FileDescriptor open_port(const std::string& device) {
  return FileDescriptor(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
}

}  // namespace

SerialLineKeyer::SerialLineKeyer(const PttSetting& setting)
    : setting_(setting),
      fd_(open_port(setting.device)),
      line_bit_(setting.line == PttSetting::Line::Rts ? TIOCM_RTS : TIOCM_DTR) {
  auto fail = [&](const std::string& what) {
    int error = errno;
    throw ToolError("push-to-talk: cannot use " + setting.device + ": " + what + ": " +
                    std::strerror(error));
  };
  if (!fd_.valid()) fail("cannot open it");
  int lines = 0;
  if (::ioctl(fd_.get(), TIOCMGET, &lines) != 0) fail("it has no modem control lines");
  struct termios options {};
  if (::tcgetattr(fd_.get(), &options) != 0) fail("cannot read its settings");
  options.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  if (::tcsetattr(fd_.get(), TCSANOW, &options) != 0) fail("cannot clear HUPCL");
  set(false);
}

void SerialLineKeyer::set(bool keyed) {
  // Inverted: keying lowers the line, unkeying raises it.
  if (::ioctl(fd_.get(), keyed ? TIOCMBIC : TIOCMBIS, &line_bit_) == 0) return;
  int error = errno;
  throw ToolError(std::string("push-to-talk: cannot ") + (keyed ? "key" : "unkey") +
                  " the transmitter through " + describe(setting_) + ": " + std::strerror(error));
}

void SerialLineKeyer::unkey_in_guardian() noexcept {
  ::ioctl(fd_.get(), TIOCMBIS, &line_bit_);
}

std::string serial_device_problem(const std::string& device) {
  FileDescriptor fd = open_port(device);
  if (!fd.valid()) {
    const char* reason = std::strerror(errno);
    return std::string("cannot open it: ") + reason;
  }
  int lines = 0;
  if (::ioctl(fd.get(), TIOCMGET, &lines) != 0) {
    const char* reason = std::strerror(errno);
    return std::string("it has no modem control lines: ") + reason;
  }
  return {};
}

}  // namespace sndtools
