// The exchange directories' locks: flock on a lock file in each directory, opened through the
// directory's descriptor without following links, and the holder of a lock taken already found
// in the system's list of locks.
#include "platform/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "protocol/exchange_lock.h"

namespace tarvo::platform {

namespace {

const std::string kLockName(protocol::kExchangeLockName);

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the lock file's name in directory names the file fd has open.
bool namesFile(int directory, int fd) {
  struct stat named {};
  struct stat opened {};
  return ::fstatat(directory, kLockName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(fd, &opened) == 0 && sameFile(named, opened);
}

// The lock file of directory, opened for locking: the user's own regular file of mode 0600.
// Anything else under its name (a link, another user's file) is removed first; when it cannot
// be, blocked is set. Invalid when the file cannot be had.
protocol::Descriptor openLockFile(int directory, bool& blocked) {
  struct stat info {};
  blocked = false;
  if (::fstatat(directory, kLockName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      (!S_ISREG(info.st_mode) || info.st_uid != ::getuid()) &&
      ::unlinkat(directory, kLockName.c_str(), 0) != 0) {
    blocked = true;
    return protocol::Descriptor();
  }
  protocol::Descriptor fd(::openat(directory, kLockName.c_str(),
                                   O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
  if (!fd.valid()) {
    // Someone else's file come in between, or a link: not ours to lock. A directory the user
    // may not write in (EACCES with no file there) blocks nothing.
    const int error = errno;
    blocked = error == ELOOP || (error == EACCES && ::fstatat(directory, kLockName.c_str(), &info,
                                                              AT_SYMLINK_NOFOLLOW) == 0);
    return fd;
  }
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
    blocked = true;
    return protocol::Descriptor();
  }
  if ((info.st_mode & 07777) != 0600) ::fchmod(fd.get(), 0600);
  return fd;
}

}  // namespace

DirectoryLocks::~DirectoryLocks() {
  release();
}

void DirectoryLocks::release() {
  for (Held& held : held_) {
    // Ours while it names the file we hold locked; a file put in its place is someone else's.
    if (namesFile(held.directory.get(), held.file.get())) {
      ::unlinkat(held.directory.get(), kLockName.c_str(), 0);
    }
  }
  held_.clear();
}

std::optional<LockHolder> DirectoryLocks::lock(const std::vector<std::string>& paths) {
  std::vector<struct stat> locked;
  for (const std::string& path : paths) {
    const std::string directory = protocol::directory_of(path);
    protocol::Descriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};
    if (!dir.valid() || ::fstat(dir.get(), &info) != 0) continue;
    bool seen = false;
    for (const struct stat& other : locked) seen = seen || sameFile(other, info);
    if (seen) continue;  // a second lock of this process on it would fail against the first
    for (;;) {
      bool blocked = false;
      protocol::Descriptor fd = openLockFile(dir.get(), blocked);
      if (!fd.valid()) {
        if (!blocked) break;  // a directory tarvo cannot write: its exchange fails on its own
        release();
        return LockHolder{directory, 0, ""};
      }
      if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) break;  // no locks on this file system: nothing to guard
        struct stat file {};
        const int pid =
            ::fstat(fd.get(), &file) == 0 ? protocol::flock_holder(file.st_dev, file.st_ino) : 0;
        release();
        return LockHolder{directory, pid, pid > 0 ? protocol::program_name(pid) : ""};
      }
      // A tarvo that ended removes its file; had it done so between our open and our lock, a
      // next tarvo would make a new one: the lock only counts on the file the name still names.
      if (!namesFile(dir.get(), fd.get())) continue;
      locked.push_back(info);
      held_.push_back({std::move(dir), std::move(fd)});
      break;
    }
  }
  return std::nullopt;
}

}  // namespace tarvo::platform
