// Notice of exchange files appearing and leaving, through inotify on their directories.
#include "protocol/directory_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace protocol {
namespace {

constexpr uint32_t kGone = IN_DELETE_SELF | IN_MOVE_SELF;

constexpr uint32_t kAppearing = IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE;
constexpr uint32_t kVanishing = IN_DELETE | IN_MOVED_FROM;

// The events that tell of the given changes of a name.
uint32_t events_for(unsigned changes) {
  uint32_t events = 0;
  if ((changes & DirectoryWatch::kAppear) != 0) events |= kAppearing;
  if ((changes & DirectoryWatch::kVanish) != 0) events |= kVanishing;
  return events;
}

}  // namespace

DirectoryWatch::DirectoryWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

int DirectoryWatch::add(const std::string& path, unsigned changes) {
  if (!fd_.valid()) return ENOSYS;
  // Several names of one directory share its watch: their events are added up.
  const uint32_t events = events_for(changes);
  const int wd = ::inotify_add_watch(fd_.get(), directory_of(path).c_str(),
                                     events | kGone | IN_ONLYDIR | IN_MASK_ADD);
  if (wd < 0) return errno;
  names_.push_back({wd, base_name_of(path), events});
  return 0;
}

bool DirectoryWatch::drain() {
  if (!fd_.valid()) return false;
  alignas(inotify_event) char buffer[4096];
  bool relevant = false;
  for (;;) {
    const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (char* p = buffer; p < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(p);
      if ((event->mask & (IN_Q_OVERFLOW | kGone)) != 0) relevant = true;
      for (const Name& watched : names_) {
        if (event->wd == watched.wd && (event->mask & watched.events) != 0 && event->len > 0 &&
            watched.name == event->name) {
          relevant = true;
        }
      }
      p += sizeof(inotify_event) + event->len;
    }
  }
  return relevant;
}

}  // namespace protocol
