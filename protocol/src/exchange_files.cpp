// The exchange's file operations over POSIX, reporting the system's error numbers.
#include "protocol/exchange_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

int open_into(const std::string& path, int flags, Descriptor& out) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return last_error();
  out = Descriptor(fd);
  return 0;
}

}  // namespace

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

int open_for_appending(const std::string& path, Descriptor& out) {
  return open_into(path, O_WRONLY | O_APPEND | O_CREAT, out);
}

int create_for_appending(const std::string& path, Descriptor& out) {
  return open_into(path, O_WRONLY | O_APPEND | O_CREAT | O_TRUNC, out);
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
    calls.unlink(to.c_str());
    return unlink_error;
  }
  return 0;
}

int open_for_reading(const std::string& path, Descriptor& out) {
  return open_into(path, O_RDONLY, out);
}

int file_size(int fd, int64_t& size) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return last_error();
  size = info.st_size;
  return 0;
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
  return ::unlink(path.c_str()) == 0 ? 0 : last_error();
}

int take_file(const std::string& path, std::vector<uint8_t>& bytes) {
  Descriptor fd;
  int64_t size = 0;
  if (const int error = open_for_reading(path, fd)) return error;
  if (const int error = file_size(fd.get(), size)) return error;
  if (const int error = read_from_start(fd.get(), static_cast<size_t>(size), bytes)) return error;
  if (const int error = fd.close()) return error;
  // Gone already (the other program's stop removed it): its bytes are taken all the same.
  const int error = remove_file(path);
  return error == ENOENT ? 0 : error;
}

}  // namespace protocol
