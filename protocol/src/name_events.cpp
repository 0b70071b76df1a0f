// The events of every name in one directory, through a non-blocking inotify of their own.
#include "protocol/name_events.h"

#include "inotify_reading.h"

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
  bool whole = true;
  read_inotify_events(fd_.get(), [&](const inotify_event& event) {
    if ((event.mask & IN_Q_OVERFLOW) != 0) whole = false;
    if (event.wd != wd_) return;
    if ((event.mask & kDirectoryGone) != 0) {
      // The directory moved or went: what happens under its name is no longer seen.
      wd_ = -1;
      whole = false;
      return;
    }
    if (event.len == 0) return;
    if ((event.mask & kWrittenEvents) != 0) events.push_back({Kind::kWritten, event.name});
    if ((event.mask & kGoneEvents) != 0) events.push_back({Kind::kGone, event.name});
  });
  return whole;
}

}  // namespace protocol
