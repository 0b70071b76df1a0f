// The events of every name in one directory, through a non-blocking inotify of their own.
#include "protocol/name_events.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace protocol {
namespace {

constexpr uint32_t kWrittenEvents = IN_CLOSE_WRITE;
constexpr uint32_t kGoneEvents = IN_DELETE | IN_MOVED_FROM;
constexpr uint32_t kDirectoryGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;

}  // namespace

NameEvents::NameEvents() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

int NameEvents::watch(const std::string& directory) {
  if (!fd_.valid()) return ENOSYS;
  const int wd = ::inotify_add_watch(
      fd_.get(), directory.c_str(),
      kWrittenEvents | kGoneEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
  if (wd < 0) return errno;
  wd_ = wd;
  return 0;
}

bool NameEvents::read(std::vector<Event>& events) {
  if (!fd_.valid() || wd_ < 0) return false;
  alignas(inotify_event) char buffer[4096];
  bool whole = true;
  for (;;) {
    const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (char* p = buffer; p < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(p);
      p += sizeof(inotify_event) + event->len;
      if ((event->mask & IN_Q_OVERFLOW) != 0) whole = false;
      if (event->wd != wd_) continue;
      if ((event->mask & kDirectoryGone) != 0) {
        // The directory moved or went: what happens under its name is no longer seen.
        wd_ = -1;
        whole = false;
        continue;
      }
      if (event->len == 0) continue;
      if ((event->mask & kWrittenEvents) != 0) events.push_back({Kind::kWritten, event->name});
      if ((event->mask & kGoneEvents) != 0) events.push_back({Kind::kGone, event->name});
    }
  }
  return whole;
}

}  // namespace protocol
