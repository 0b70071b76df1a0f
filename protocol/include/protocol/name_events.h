// What happens to the names of one directory, in the order it happened, read without blocking:
// a writer of the exchange that paces itself by what its reader does (takes a file, writes its
// own) reads these at its own pace, and no event of them wakes anyone.
#pragma once

#include <string>
#include <vector>

#include "protocol/exchange_files.h"

namespace protocol {

class NameEvents {
 public:
  enum class Kind {
    kWritten,  // a file of the name closed after being opened for writing
    kGone,     // the name deleted or moved away
  };
  struct Event {
    Kind kind;
    std::string name;  // the file name in the directory
  };

  // An empty watch; watch() fails with ENOSYS where the system has no inotify to give.
  NameEvents();

  // Watches directory (its own path, not a file's). Returns 0 or the system's error number.
  int watch(const std::string& directory);

  // Appends the events waiting, oldest first. Returns false when some were lost: the system's
  // queue overflowed, the directory went away, or nothing is watched.
  bool read(std::vector<Event>& events);

 private:
  Descriptor fd_;
  int wd_ = -1;
};

}  // namespace protocol
