// Reading an inotify descriptor without blocking: every event waiting, oldest first, handed to a
// callback. The directory watch and the events by name read theirs this way.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace protocol {

// Calls handle(const inotify_event&) for each event waiting on fd until none is left.
template <typename Handle>
void read_inotify_events(int fd, Handle&& handle) {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (const char* p = buffer; p < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(p);
      p += sizeof(inotify_event) + event->len;
      handle(*event);
    }
  }
}

}  // namespace protocol
