// Notice of exchange files appearing in or leaving their directories (inotify on the
// directories), so that a wait for the other program's next step blocks instead of polling.
#pragma once

#include <string>
#include <vector>

#include "protocol/exchange_files.h"

namespace protocol {

class DirectoryWatch {
 public:
  enum Change : unsigned {
    kAppear = 1,  // the name created, moved in, linked or finished being written
    kVanish = 2,  // the name deleted or moved away
  };

  // An empty watch; fd() is -1 where the system has no inotify to give.
  DirectoryWatch();

  // Watches the directory of path for its name changing as `changes` (kAppear, kVanish or
  // both) asks, and for the directory itself going away. Returns 0 or the system's error
  // number (a missing directory is ENOENT); watching several names of one directory is fine.
  int add(const std::string& path, unsigned changes);

  // Readable when an event is waiting; -1 when there is no inotify.
  int fd() const { return fd_.get(); }

  // Reads the waiting events without blocking. Returns whether any concerned a watched name, a
  // watched directory going away, or events lost by the system (which may hide either).
  bool drain();

 private:
  struct Name {
    int wd;            // the watch of its directory
    std::string name;  // the file name in it
    unsigned events;   // the inotify events that concern it
  };
  Descriptor fd_;
  std::vector<Name> names_;
};

}  // namespace protocol
