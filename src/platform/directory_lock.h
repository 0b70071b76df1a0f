// One tarvo per exchange directory: an exclusive lock on a lock file in each directory tarvo
// exchanges files in, held for as long as tarvo runs and released by the system however it ends.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "protocol/exchange_files.h"

namespace tarvo::platform {

// Another process holding a lock tarvo asked for: the directory as tarvo names it, and that
// process's id and program name, made printable (0 and "" when the system does not say).
struct LockHolder {
  std::string directory;
  int pid = 0;
  std::string program;
};

class DirectoryLocks {
 public:
  DirectoryLocks() = default;
  DirectoryLocks(const DirectoryLocks&) = delete;
  DirectoryLocks& operator=(const DirectoryLocks&) = delete;
  // Removes the lock files that are still tarvo's own: the name still naming the locked file.
  ~DirectoryLocks();

  // Locks the directory of each path, each directory once however it is named, through its
  // lock file (protocol::kExchangeLockName): created with mode 0600 if missing, never through
  // a symbolic link, and replaced when it is not the user's own regular file, so nobody else
  // can open it, let alone lock it. A lock file left by a tarvo that ended is simply locked
  // again: the lock on it counts, not the file. A directory that does not exist (yet) is passed
  // over: no exchange can take place in it, and the pass stops with its own error. Returns the
  // first holder of a lock already taken, keeping nothing locked then; nothing when every lock
  // is held.
  std::optional<LockHolder> lock(const std::vector<std::string>& paths);

 private:
  struct Held {
    protocol::Descriptor directory;
    protocol::Descriptor file;  // close-on-exec: the tools never inherit it
  };
  void release();
  std::vector<Held> held_;
};

}  // namespace tarvo::platform
