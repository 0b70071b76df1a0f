// The exchange's file operations over POSIX, with system error numbers turned
// into the program's own.
#include "platform/file_system.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "tarvo/error.h"

namespace tarvo::platform {

namespace {

bool isDirectory(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

[[noreturn]] void fail(int systemError, const std::string& path) {
  raise(errorNumberFor(systemError, path), path.c_str());
}

// The program's number for a failed rename. A missing directory, of either
// name, is 76; otherwise a missing file can only be the source.
int renameErrorNumber(int systemError, const std::string& from, const std::string& to) {
  if (systemError != ENOENT) return errorNumberFor(systemError, from);
  const std::string fromDirectory = directoryOf(from);
  if (!isDirectory(fromDirectory)) return kPathNotFound;
  const std::string toDirectory = directoryOf(to);
  if (toDirectory != fromDirectory && !isDirectory(toDirectory)) return kPathNotFound;
  return kFileNotFound;
}

}  // namespace

std::string directoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int errorNumberFor(int systemError, const std::string& path) {
  switch (systemError) {
    case ENOENT:
      return isDirectory(directoryOf(path)) ? kFileNotFound : kPathNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
      return kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
      return kDiskFull;
    case EEXIST:
      return kFileExists;
    case ENOMEM:
      return kOutOfMemory;
    default:  // EPERM, EROFS, EISDIR, ETXTBSY and whatever else the system says
      return kPathFileAccess;
  }
}

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t File::size() const {
  struct stat info;
  if (::fstat(fd_, &info) != 0) fail(errno, path_);
  return info.st_size;
}

void File::readInto(Bytes& buffer, size_t count) const {
  const size_t start = buffer.size();
  buffer.resize(start + count);
  size_t done = 0;
  while (done < count) {
    const ssize_t got =
        ::pread(fd_, buffer.data() + start + done, count - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // A file that shrank under us is as much an access fault as a failed read.
      const int error = got < 0 ? errno : EIO;
      buffer.resize(start);
      fail(error, path_);
    }
    done += static_cast<size_t>(got);
  }
}

void File::writeAt(int64_t position, const uint8_t* data, size_t count) const {
  size_t done = 0;
  while (done < count) {
    const ssize_t put =
        ::pwrite(fd_, data + done, count - done, static_cast<off_t>(position + done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) fail(errno, path_);
    if (put == 0) fail(ENOSPC, path_);
    done += static_cast<size_t>(put);
  }
}

void File::append(const uint8_t* data, size_t count) const {
  size_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(fd_, data + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) fail(errno, path_);
    if (put == 0) fail(ENOSPC, path_);
    done += static_cast<size_t>(put);
  }
}

void File::close() {
  if (fd_ < 0) return;
  const int fd = std::exchange(fd_, -1);
  // The descriptor is gone even when close reports an error (Linux).
  if (::close(fd) != 0 && errno != EINTR) fail(errno, path_);
}

int tryOpenExisting(const std::string& path, File& file) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errorNumberFor(errno, path);
  file = File(fd, path);
  return 0;
}

File openExisting(const std::string& path) {
  File file;
  if (const int number = tryOpenExisting(path, file)) raise(number, path.c_str());
  return file;
}

File openForByteAccess(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) fail(errno, path);
  return File(fd, path);
}

File openForAppending(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) fail(errno, path);
  return File(fd, path);
}

int tryRenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return renameErrorNumber(errno, from, to);

  // File systems without a no-replace rename: a hard link under the new name
  // fails if that name exists, and the file appears there whole, at once.
  if (::link(from.c_str(), to.c_str()) != 0) return renameErrorNumber(errno, from, to);
  if (::unlink(from.c_str()) != 0) {
    // Both names would share one file, and the next append to the old name
    // would reach the published one: take the new name back.
    const int error = errno;
    ::unlink(to.c_str());
    return errorNumberFor(error, from);
  }
  return 0;
}

void renameNoReplace(const std::string& from, const std::string& to) {
  if (const int number = tryRenameNoReplace(from, to)) raise(number, (from + " -> " + to).c_str());
}

void removeFile(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return;
  // A file the user may not delete (its directory is not writable for them)
  // is a protected file, 75, where an open refused for the same reason is 70.
  const int error = errno;
  raise(error == EACCES ? kPathFileAccess : errorNumberFor(error, path), path.c_str());
}

}  // namespace tarvo::platform
