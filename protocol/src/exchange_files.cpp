// The exchange's file operations over POSIX, reporting the system's error numbers.
#include "protocol/exchange_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace protocol {
namespace {

int rename_no_replace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

constexpr PublishCalls kSystemCalls{rename_no_replace, ::link, ::unlink};

// errno of a failed call, never 0.
int last_error() {
  return errno != 0 ? errno : EIO;
}

FileIdentity identity_of(const struct stat& info) {
  return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

// Looks at the name itself (not where a link leads) unless links are followed.
int look_at(const std::string& path, Links links, struct stat& info) {
  const int flags = links == Links::Refused ? AT_SYMLINK_NOFOLLOW : 0;
  return ::fstatat(AT_FDCWD, path.c_str(), &info, flags) == 0 ? 0 : last_error();
}

// Whether fd is the regular file that was looked at under its name a moment ago.
int check_opened(int fd, const struct stat& looked_at, struct stat& opened) {
  if (::fstat(fd, &opened) != 0) return last_error();
  if (!S_ISREG(opened.st_mode) || identity_of(opened) != identity_of(looked_at))
    return kNotRegularFile;
  return 0;
}

}  // namespace

std::string error_text(int error) {
  if (error == kNotRegularFile) return "not a regular file";
  return std::strerror(error);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int Descriptor::release() {
  return std::exchange(fd_, -1);
}

void Descriptor::reset() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

int Descriptor::close() {
  if (fd_ < 0) return 0;
  // On Linux the descriptor is gone even when close reports an error, EINTR included.
  if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR) return last_error();
  return 0;
}

std::optional<std::string> staging_name(std::string_view file) {
  if (file.size() < 3) return std::nullopt;
  return std::string(file.substr(0, file.size() - 3)) + "tmp";
}

std::string directory_of(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string base_name_of(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

int open_regular_for_reading(const std::string& path, Links links, Descriptor& out, int64_t* size,
                             FileIdentity* identity) {
  struct stat named {};
  if (const int error = look_at(path, links, named)) return error;
  if (!S_ISREG(named.st_mode)) return kNotRegularFile;
  const int no_follow = links == Links::Refused ? O_NOFOLLOW : 0;
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | no_follow));
  if (!fd.valid()) return errno == ELOOP ? kNotRegularFile : last_error();
  struct stat opened {};
  if (const int error = check_opened(fd.get(), named, opened)) return error;
  if (size != nullptr) *size = opened.st_size;
  if (identity != nullptr) *identity = identity_of(opened);
  out = std::move(fd);
  return 0;
}

int look_at_regular(const std::string& path, FileIdentity& identity, int64_t& size) {
  struct stat named {};
  if (const int error = look_at(path, Links::Refused, named)) return error;
  if (!S_ISREG(named.st_mode)) return kNotRegularFile;
  identity = identity_of(named);
  size = named.st_size;
  return 0;
}

int create_regular_for_writing(const std::string& path, Descriptor& out) {
  struct stat named {};
  const int error = look_at(path, Links::Followed, named);
  if (error != 0 && error != ENOENT) return error;
  if (error == 0 && !S_ISREG(named.st_mode)) return kNotRegularFile;
  // Without O_TRUNC: a name that became something else meanwhile is not emptied on the way.
  Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666));
  if (!fd.valid()) return errno == ENXIO ? kNotRegularFile : last_error();
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return last_error();
  if (!S_ISREG(opened.st_mode)) return kNotRegularFile;
  if (::ftruncate(fd.get(), 0) != 0) return last_error();
  out = std::move(fd);
  return 0;
}

int create_stage(const std::string& path, Descriptor& out, FileIdentity& identity) {
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  Descriptor fd(::open(path.c_str(), kFlags, 0666));
  if (!fd.valid() && errno == EEXIST) {
    // A leftover: a stage of an earlier run, or whatever was put there.
    if (const int error = remove_file(path); error != 0 && error != ENOENT) return error;
    fd = Descriptor(::open(path.c_str(), kFlags, 0666));
  }
  if (!fd.valid()) return last_error();
  struct stat created {};
  if (::fstat(fd.get(), &created) != 0) return last_error();
  identity = identity_of(created);
  out = std::move(fd);
  return 0;
}

int write_all(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return last_error();
    if (put == 0) return ENOSPC;
    bytes = bytes.subspan(static_cast<size_t>(put));
  }
  return 0;
}

const PublishCalls& system_publish_calls() {
  return kSystemCalls;
}

int publish(const std::string& from, const std::string& to) {
  return publish(from, to, kSystemCalls);
}

int publish(const std::string& from, const std::string& to, const PublishCalls& calls) {
  if (calls.rename_no_replace(from.c_str(), to.c_str()) == 0) return 0;
  const int error = last_error();
  if (error != EINVAL && error != ENOSYS && error != ENOTSUP) return error;

  // No such rename on this file system: a hard link under the new name fails as well when that
  // name exists, and the file appears there whole, at once.
  if (calls.link(from.c_str(), to.c_str()) != 0) return last_error();
  if (calls.unlink(from.c_str()) != 0) {
    const int unlink_error = last_error();
    // Taken back. Gone already: the reader took the file in the moment it stood under the new
    // name, so it has been delivered, and publishing the stage again would deliver it twice.
    // Its name is then a leftover, which the next create_stage removes.
    if (calls.unlink(to.c_str()) != 0 && errno == ENOENT) return 0;
    return unlink_error;
  }
  return 0;
}

int publish_stage(const std::string& from, const FileIdentity& identity, const std::string& to) {
  return publish_stage(from, identity, to, kSystemCalls);
}

int publish_stage(const std::string& from, const FileIdentity& identity, const std::string& to,
                  const PublishCalls& calls) {
  FileIdentity named;
  int64_t size = 0;
  const int error = look_at_regular(from, named, size);
  if (error != 0 && error != kNotRegularFile) return error;
  if (error == kNotRegularFile || named != identity) return ENOENT;
  return publish(from, to, calls);
}

int read_from_start(int fd, size_t count, std::vector<uint8_t>& bytes) {
  const size_t start = bytes.size();
  bytes.resize(start + count);
  size_t done = 0;
  while (done < count) {
    const ssize_t got =
        ::pread(fd, bytes.data() + start + done, count - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // A file that shrank under the reader is as much a fault as a failed read.
      const int error = got < 0 ? last_error() : EIO;
      bytes.resize(start);
      return error;
    }
    done += static_cast<size_t>(got);
  }
  return 0;
}

int remove_file(const std::string& path) {
  struct stat named {};
  if (const int error = look_at(path, Links::Refused, named)) return error;
  if (!S_ISREG(named.st_mode) && !S_ISLNK(named.st_mode)) return kNotRegularFile;
  return ::unlink(path.c_str()) == 0 ? 0 : last_error();
}

}  // namespace protocol
