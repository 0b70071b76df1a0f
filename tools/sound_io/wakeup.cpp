// Termination signals as a descriptor, an eventfd wake-up, and poll over descriptors.
#include "sound_io/wakeup.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "base/tool_error.h"

namespace sndtools {

StopSignals::StopSignals() {
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) throw ToolError("cannot block signals");
  fd_ = FileDescriptor(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
  if (!fd_.valid()) throw ToolError("cannot receive signals");
}

int StopSignals::take() {
  struct signalfd_siginfo info {};
  ssize_t n = ::read(fd_.get(), &info, sizeof info);
  return n == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
}

Wakeup::Wakeup() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (!fd_.valid()) throw ToolError("cannot create a wake-up counter");
}

void Wakeup::raise() {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(fd_.get(), &one, sizeof one);
}

void Wakeup::clear() {
  uint64_t count = 0;
  [[maybe_unused]] ssize_t n = ::read(fd_.get(), &count, sizeof count);
}

unsigned wait_readable(std::initializer_list<int> fds, int timeout_ms) {
  std::array<struct pollfd, 8> polls{};
  size_t count = 0;
  for (int fd : fds) polls[count++] = {fd, POLLIN, 0};  // poll() passes over negative fds
  for (;;) {
    int ready = ::poll(polls.data(), count, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw ToolError("cannot wait for events");
    unsigned mask = 0;
    for (size_t k = 0; k < count; ++k) {
      if (polls[k].fd >= 0 && polls[k].revents != 0) mask |= 1u << k;
    }
    return mask;
  }
}

}  // namespace sndtools
