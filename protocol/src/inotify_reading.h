// Reading an inotify descriptor without blocking: every event waiting, oldest first, handed to a
// callback. The directory watch and the events by name read theirs this way.
#pragma once

#include <limits.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace protocol {

// Room for the largest event the system can hand over: its header and a longest name.
inline constexpr size_t kLargestInotifyEvent = sizeof(inotify_event) + NAME_MAX + 1;

// Calls handle(const inotify_event&) for each event waiting on fd until none is left. A read
// that left room for another event took every event waiting (the system fills the buffer with
// as many whole events as it holds), so it is the last: an event queued after it makes the
// descriptor readable again, and no read is spent learning that nothing waits.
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
    if (sizeof buffer - static_cast<size_t>(n) >= kLargestInotifyEvent) return;
  }
}

}  // namespace protocol
