// Notice of exchange files appearing and leaving, through inotify on their directories, and of
// the directories themselves being replaced, through inotify on their parents while they are
// gone.
#include "protocol/directory_watch.h"

#include "inotify_reading.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace protocol {
namespace {

constexpr uint32_t kGone = IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t kAppearing = IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE;
constexpr uint32_t kVanishing = IN_DELETE | IN_MOVED_FROM;
constexpr uint32_t kArriving = IN_MOVED_TO | IN_CLOSE_WRITE;
// A name coming into the parent of a directory that went away.
constexpr uint32_t kComing = IN_CREATE | IN_MOVED_TO;

// The events that tell of the given changes of a name.
uint32_t events_for(unsigned changes) {
  uint32_t events = 0;
  if ((changes & DirectoryWatch::kAppear) != 0) events |= kAppearing;
  if ((changes & DirectoryWatch::kVanish) != 0) events |= kVanishing;
  if ((changes & DirectoryWatch::kArrive) != 0) events |= kArriving;
  return events;
}

}  // namespace

DirectoryWatch::DirectoryWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

int DirectoryWatch::add(const std::string& path, unsigned changes) {
  if (!fd_.valid()) return ENOSYS;
  // Several names of one directory share its watch: their events are added up.
  const uint32_t events = events_for(changes);
  const std::string directory = directory_of(path);
  const int wd =
      ::inotify_add_watch(fd_.get(), directory.c_str(), events | kGone | IN_ONLYDIR | IN_MASK_ADD);
  if (wd < 0) return errno;
  size_t index = 0;
  while (index < directories_.size() && directories_[index].path != directory) ++index;
  if (index == directories_.size()) directories_.push_back({directory, wd, -1, 0});
  directories_[index].wd = wd;
  directories_[index].events |= events;
  names_.push_back({index, base_name_of(path), events, true});
  return 0;
}

uint32_t DirectoryWatch::events_of(const Directory& directory) const {
  uint32_t events = 0;
  for (const Name& watched : names_) {
    const Directory& of = directories_[watched.directory];
    if (watched.active && (&of == &directory || (of.wd >= 0 && of.wd == directory.wd))) {
      events |= watched.events;
    }
  }
  return events;
}

int DirectoryWatch::set_active(const std::string& path, bool active) {
  const std::string directory = directory_of(path);
  const std::string name = base_name_of(path);
  Name* found = nullptr;
  for (Name& watched : names_) {
    if (watched.name == name && directories_[watched.directory].path == directory) {
      found = &watched;
    }
  }
  if (found == nullptr) return ENOENT;
  if (found->active == active) return 0;
  found->active = active;
  Directory& of = directories_[found->directory];
  const uint32_t events = events_of(of);
  if (events == of.events) return 0;
  of.events = events;
  // In place of the watch's events (no IN_MASK_ADD): the ones let be are no longer asked for.
  if (of.wd < 0) return 0;  // the directory is gone; follow() asks for them when it is back
  const int wd = ::inotify_add_watch(fd_.get(), of.path.c_str(), events | kGone | IN_ONLYDIR);
  if (wd < 0) return errno;
  if (wd != of.wd) follow(of);  // the name names another directory now: watched from here on
  return 0;
}

void DirectoryWatch::release(int wd) {
  if (wd < 0) return;
  for (const Directory& directory : directories_) {
    if (directory.wd == wd || directory.parent_wd == wd) return;
  }
  ::inotify_rm_watch(fd_.get(), wd);
}

bool DirectoryWatch::follow(Directory& directory) {
  const int old_wd = directory.wd;
  const auto watch_name = [&] {
    return ::inotify_add_watch(fd_.get(), directory.path.c_str(),
                               directory.events | kGone | IN_ONLYDIR | IN_MASK_ADD);
  };
  int wd = watch_name();
  if (wd < 0 && directory.parent_wd < 0) {
    // Nothing has the name now: its parent tells when something does. A directory made
    // between the look above and this watch sends the parent no event, so look once more.
    directory.parent_wd = ::inotify_add_watch(fd_.get(), directory_of(directory.path).c_str(),
                                              kComing | IN_ONLYDIR | IN_MASK_ADD);
    wd = watch_name();
  }
  if (wd >= 0 && wd == old_wd) return false;  // the same directory: nothing was replaced
  directory.wd = wd;
  // The old directory, moved elsewhere, is no longer the exchange's.
  release(old_wd);
  if (wd >= 0) {
    const int parent_wd = std::exchange(directory.parent_wd, -1);
    release(parent_wd);
    changes_.push_back({directory.path, true});
    return true;
  }
  if (old_wd >= 0) changes_.push_back({directory.path, false});
  return old_wd >= 0;
}

bool DirectoryWatch::events_waiting() const {
  if (fd_.get() < 0) return false;
  pollfd watch{fd_.get(), POLLIN, 0};
  return ::poll(&watch, 1, 0) > 0;
}

bool DirectoryWatch::drain() {
  changes_.clear();
  if (!fd_.valid()) return false;
  bool relevant = false;
  // The watch's own, so that a drain (one for each file taken or published) allocates nothing.
  to_follow_.assign(directories_.size(), false);
  read_inotify_events(fd_.get(), [&](const inotify_event& event) {
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
      relevant = true;
      to_follow_.assign(directories_.size(), true);
    }
    for (size_t k = 0; k < directories_.size(); ++k) {
      const Directory& directory = directories_[k];
      if (event.wd == directory.wd && (event.mask & (kGone | IN_IGNORED)) != 0) {
        relevant = true;
        to_follow_[k] = true;
      }
      if (event.wd == directory.parent_wd && (event.mask & kComing) != 0 && event.len > 0 &&
          base_name_of(directory.path) == event.name) {
        to_follow_[k] = true;
      }
    }
    for (const Name& watched : names_) {
      if (watched.active && event.wd == directories_[watched.directory].wd &&
          (event.mask & watched.events) != 0 && event.len > 0 && watched.name == event.name) {
        relevant = true;
      }
    }
  });
  for (size_t k = 0; k < directories_.size(); ++k) {
    if (to_follow_[k] && follow(directories_[k])) relevant = true;
  }
  return relevant;
}

}  // namespace protocol
