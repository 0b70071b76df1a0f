// The intake's wait: poll on an inotify descriptor watching the exchange
// directories and on the keyboard, with a timeout of a few milliseconds.
#include "platform/directory_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/file_system.h"
#include "platform/signals.h"

namespace tarvo::platform {

namespace {

// Files appearing (created, or renamed into place), leaving, or finished,
// and the directory itself going away.
constexpr uint32_t kEvents = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CLOSE_WRITE |
                             IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

DirectoryWatch::DirectoryWatch(const std::vector<std::string>& files, const Console& console,
                               int timeoutMs, int watchedTimeoutMs)
    : console_(console), timeoutMs_(std::max(timeoutMs, 0)) {
  inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotifyFd_ < 0) return;  // no inotify: the timeout alone paces the wait
  size_t watched = 0;
  for (const std::string& file : files) {
    // The same directory twice gives the same watch; a missing one is skipped.
    if (::inotify_add_watch(inotifyFd_, directoryOf(file).c_str(), kEvents) >= 0) ++watched;
  }
  if (watched == 0) {
    ::close(inotifyFd_);
    inotifyFd_ = -1;
  } else if (watched == files.size() && watchedTimeoutMs >= 0) {
    timeoutMs_ = watchedTimeoutMs;
  }
}

DirectoryWatch::~DirectoryWatch() {
  if (inotifyFd_ >= 0) ::close(inotifyFd_);
}

void DirectoryWatch::wait() {
  pollfd sources[3];
  nfds_t count = 0;
  if (inotifyFd_ >= 0) sources[count++] = {inotifyFd_, POLLIN, 0};
  const int keyboard = console_.keyboardDescriptor();
  if (keyboard >= 0) sources[count++] = {keyboard, POLLIN, 0};
  // A signal wakes the wait at once; the caller's next step acts on it.
  const int signals = signalDescriptor();
  if (signals >= 0) sources[count++] = {signals, POLLIN, 0};

  if (::poll(sources, count, timeoutMs_) <= 0) return;  // timeout, or a signal to act on

  // Drain the events: they only say "look again", and left unread they would
  // make every later wait return at once.
  if (inotifyFd_ >= 0 && (sources[0].revents & POLLIN)) {
    alignas(inotify_event) char events[4096];
    while (::read(inotifyFd_, events, sizeof events) > 0) {
    }
  }
}

}  // namespace tarvo::platform
