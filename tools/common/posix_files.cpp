// The file operations of the exchange, over POSIX.
#include "common/posix_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/tool_error.h"

namespace sndtools {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int FileDescriptor::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void FileDescriptor::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string system_message(const std::string& what, const std::string& path) {
  return what + ": " + path + ": " + std::strerror(errno);
}

FileDescriptor create_for_append(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) throw ToolError(system_message("cannot create", path));
  return FileDescriptor(fd);
}

void write_all(int fd, std::span<const uint8_t> bytes, const std::string& path) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw ToolError(system_message("cannot write", path));
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
}

bool rename_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
    throw ToolError(system_message("cannot rename " + from + " to", to));
  }
  // No such rename here: a hard link fails the same way when the target exists.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return false;
    throw ToolError(system_message("cannot link " + from + " to", to));
  }
  if (::unlink(from.c_str()) != 0) throw ToolError(system_message("cannot delete", from));
  return true;
}

std::optional<std::vector<uint8_t>> take_file(const std::string& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return std::nullopt;
    throw ToolError(system_message("cannot open", path));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw ToolError(system_message("cannot examine", path));
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(info.st_size));
  uint8_t buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw ToolError(system_message("cannot read", path));
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  remove_file(path);
  return bytes;
}

void remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    throw ToolError(system_message("cannot delete", path));
  }
}

std::string directory_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_directory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void make_directories(const std::string& path, unsigned mode) {
  if (is_directory(path)) return;
  std::string parent = directory_of(path);
  if (parent != path && parent != "." && parent != "/") make_directories(parent, 0755);
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
    throw ToolError(system_message("cannot create directory", path));
  }
}

}  // namespace sndtools
