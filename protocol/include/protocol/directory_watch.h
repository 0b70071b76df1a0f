// Notice of exchange files appearing in or leaving their directories (inotify on the
// directories), so that a wait for the other program's next step blocks instead of polling. A
// directory replaced under the watch (moved away or deleted, and another made under its name)
// is followed: the watch goes on with whatever directory its name names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/exchange_files.h"

namespace protocol {

class DirectoryWatch {
 public:
  enum Change : unsigned {
    kAppear = 1,  // the name created, moved in, linked or finished being written
    kVanish = 2,  // the name deleted or moved away
    // The name renamed into place or closed after being written: a whole file arriving. A
    // reader that waits only for this is not woken by writers creating their staging files
    // (a file hard-linked into place is left to the reader's timeout).
    kArrive = 4,
  };

  // A watched directory that went away (present false: nothing has its name now; its parent is
  // watched for one to come) or whose name names a new directory, now watched (present true).
  struct DirectoryChange {
    std::string directory;  // as add() was given it
    bool present;
  };

  // An empty watch; fd() is -1 where the system has no inotify to give.
  DirectoryWatch();

  // Watches the directory of path for its name changing as `changes` (kAppear, kVanish or
  // both) asks, and for the directory itself going away. Returns 0 or the system's error
  // number (a missing directory is ENOENT); watching several names of one directory is fine.
  int add(const std::string& path, unsigned changes);

  // Stops (active false) or resumes watching path's name as add() asked, without waking the
  // waiter for its events meanwhile: the directory's watch asks the system only for the events
  // its active names need. Returns 0 or the system's error number; a name never added is
  // ENOENT. A name resumed may have changed while it was let be: look at it once after.
  int set_active(const std::string& path, bool active);

  // Readable when an event is waiting; -1 when there is no inotify.
  int fd() const { return fd_.get(); }

  // Whether an event is waiting, without reading it. The system queues a rename's event
  // within the rename, before the new name can be seen: a watched name found there with no
  // event waiting came by a way the watch was not asked to report (a hard link, say).
  bool events_waiting() const;

  // Reads the waiting events without blocking, and follows each watched directory that went
  // away to whatever its name names now. Returns whether any event concerned a watched name, a
  // watched directory going away or coming back, or events lost by the system (which may hide
  // either).
  bool drain();

  // What the last drain() found of watched directories going away and coming back, in order.
  const std::vector<DirectoryChange>& directory_changes() const { return changes_; }

 private:
  struct Directory {
    std::string path;  // as add() named it
    int wd;            // its watch; -1 while nothing has its name
    int parent_wd;     // the watch on its parent while nothing has its name, else -1
    unsigned events;   // the inotify events its active names ask for
  };
  struct Name {
    size_t directory;  // index in directories_
    std::string name;  // the file name in it
    unsigned events;   // the inotify events that concern it
    bool active;       // false while set_active() lets it be
  };
  // Watches the directory's name anew; records the change when it names another directory or
  // none. Returns whether anything changed.
  bool follow(Directory& directory);
  // The events directory's active names ask for, added up over every directory of its watch.
  uint32_t events_of(const Directory& directory) const;
  // Drops watch wd unless a directory still uses it.
  void release(int wd);

  Descriptor fd_;
  std::vector<Directory> directories_;
  std::vector<Name> names_;
  std::vector<DirectoryChange> changes_;
  std::vector<bool> to_follow_;  // drain()'s directories to watch anew, kept between drains
};

}  // namespace protocol
