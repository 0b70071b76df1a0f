// One tarvo per exchange directory: an exclusive lock on each directory tarvo exchanges files
// in, held for as long as tarvo runs and released by the system however it ends.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "protocol/exchange_files.h"

namespace tarvo::platform {

// Another process holding a lock tarvo asked for: the directory as tarvo names it, and that
// process's id and program name (0 and "" when the system does not say).
struct LockHolder {
  std::string directory;
  int pid = 0;
  std::string program;
};

class DirectoryLocks {
 public:
  // Locks the directory of each path, each directory once however it is named. A directory
  // that does not exist (yet) is passed over: no exchange can take place in it, and the pass
  // stops with its own error. Returns the first holder of a lock already taken, keeping
  // nothing locked then; nothing when every lock is held.
  std::optional<LockHolder> lock(const std::vector<std::string>& paths);

 private:
  std::vector<protocol::Descriptor> held_;  // close-on-exec: the tools never inherit them
};

}  // namespace tarvo::platform
