// Notice of changes to one file name in a directory through inotify.
#include "common/dir_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/tool_error.h"

namespace sndtools {

DirWatch::DirWatch(const std::string& path, Events events) : name_(base_name_of(path)) {
  std::string directory = directory_of(path);
  fd_ = FileDescriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd_.valid()) throw ToolError(system_message("cannot watch", directory));
  uint32_t mask = events == Events::Appear ? IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE
                                           : IN_DELETE | IN_MOVED_FROM;
  if (::inotify_add_watch(fd_.get(), directory.c_str(), mask | IN_ONLYDIR) < 0) {
    throw ToolError(system_message("cannot watch", directory));
  }
}

bool DirWatch::drain() {
  alignas(struct inotify_event) char buffer[4096];
  bool relevant = false;
  for (;;) {
    ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (char* p = buffer; p < buffer + n;) {
      auto* event = reinterpret_cast<struct inotify_event*>(p);
      if ((event->mask & IN_Q_OVERFLOW) != 0) relevant = true;
      if (event->len > 0 && name_ == event->name) relevant = true;
      p += sizeof(struct inotify_event) + event->len;
    }
  }
  return relevant;
}

}  // namespace sndtools
