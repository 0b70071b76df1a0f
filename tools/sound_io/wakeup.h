// What a tool's main thread blocks on: termination signals as a descriptor, a wake-up counter
// that another thread can raise, and a wait over several descriptors.
#pragma once

#include <initializer_list>

#include "base/posix_files.h"

namespace sndtools {

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread (and the threads it starts later) and
// delivers them through a descriptor; ignores SIGPIPE. Build it before starting any thread.
class StopSignals {
 public:
  StopSignals();
  int fd() const { return fd_.get(); }
  // Reads one pending signal without blocking; returns its number, or 0 when none is pending.
  int take();

 private:
  FileDescriptor fd_;
};

// A counter another thread raises without locks; readable while raised.
class Wakeup {
 public:
  Wakeup();
  int fd() const { return fd_.get(); }
  void raise();  // safe from a real-time thread: one non-blocking write
  void clear();

 private:
  FileDescriptor fd_;
};

// Blocks until one of at most 8 fds is readable or timeout_ms passes (-1: no limit). Returns a
// mask with bit k set when fds[k] is readable (0 after the time-out). Negative fds are left out.
unsigned wait_readable(std::initializer_list<int> fds, int timeout_ms = -1);

}  // namespace sndtools
