// Notice of changes to one file name in a directory (inotify on the directory), so that the
// exchange waits for a file to appear or vanish without polling.
#pragma once

#include <string>

#include "common/posix_files.h"

namespace sndtools {

class DirWatch {
 public:
  enum class Events { Appear, Vanish };

  // Watches the directory of path for path's name appearing (created, moved in, linked) or
  // vanishing (deleted, moved away). Throws ToolError.
  DirWatch(const std::string& path, Events events);

  // Readable when an event is waiting.
  int fd() const { return fd_.get(); }

  // Reads the waiting events without blocking; returns whether any concerned the name (or
  // whether events were lost, which may hide one).
  bool drain();

 private:
  FileDescriptor fd_;
  std::string name_;
};

}  // namespace sndtools
