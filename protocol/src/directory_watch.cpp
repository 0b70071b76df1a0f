// Notice of exchange files appearing and leaving, through inotify on their directories.
#include "protocol/directory_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace protocol {
namespace {

constexpr uint32_t kGone = IN_DELETE_SELF | IN_MOVE_SELF;

uint32_t mask_for(unsigned changes) {
  uint32_t mask = kGone | IN_ONLYDIR | IN_MASK_ADD;
  if ((changes & DirectoryWatch::kAppear) != 0) mask |= IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE;
  if ((changes & DirectoryWatch::kVanish) != 0) mask |= IN_DELETE | IN_MOVED_FROM;
  return mask;
}

}  // namespace

DirectoryWatch::DirectoryWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

int DirectoryWatch::add(const std::string& path, unsigned changes) {
  if (!fd_.valid()) return ENOSYS;
  const int wd = ::inotify_add_watch(fd_.get(), directory_of(path).c_str(), mask_for(changes));
  if (wd < 0) return errno;
  names_.emplace_back(wd, base_name_of(path));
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
      for (const auto& [wd, name] : names_) {
        if (event->wd == wd && event->len > 0 && name == event->name) relevant = true;
      }
      p += sizeof(inotify_event) + event->len;
    }
  }
  return relevant;
}

}  // namespace protocol
