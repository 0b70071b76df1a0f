// The exchange directories' locks: flock on a descriptor of each directory, and the holder of a
// lock taken already found in the system's list of locks.
#include "platform/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace tarvo::platform {

namespace {

// The process holding an flock on the file with these numbers, from /proc/locks, whose lines
// read "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF" (device numbers in hex).
int flockHolder(const struct stat& file) {
  std::ifstream locks("/proc/locks");
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(file.st_dev), minor(file.st_dev),
                static_cast<unsigned long long>(file.st_ino));
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::string number, kind, mode, access, pid, device;
    if (!(words >> number >> kind)) continue;
    if (kind == "->") words >> kind;  // a waiter, listed under the holder
    if (words >> mode >> access >> pid >> device && kind == "FLOCK" && device == wanted) {
      try {
        return std::stoi(pid);
      } catch (const std::exception&) {
        return 0;
      }
    }
  }
  return 0;
}

std::string programName(int pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

std::optional<LockHolder> DirectoryLocks::lock(const std::vector<std::string>& paths) {
  std::vector<struct stat> locked;
  for (const std::string& path : paths) {
    const std::string directory = protocol::directory_of(path);
    protocol::Descriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0) continue;
    bool seen = false;
    for (const struct stat& other : locked)
      seen = seen || (other.st_dev == info.st_dev && other.st_ino == info.st_ino);
    if (seen) continue;  // a second lock of this process on it would fail against the first
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) continue;  // no locks on this file system: nothing to guard
      held_.clear();
      const int pid = flockHolder(info);
      return LockHolder{directory, pid, pid > 0 ? programName(pid) : ""};
    }
    locked.push_back(info);
    held_.push_back(std::move(fd));
  }
  return std::nullopt;
}

}  // namespace tarvo::platform
