// The tools' POSIX plumbing: messages, whole writes, directories.
#include "base/posix_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/tool_error.h"

namespace sndtools {

std::string system_message(const std::string& what, const std::string& path) {
  return system_message(what, path, errno);
}

std::string system_message(const std::string& what, const std::string& path, int error) {
  return what + ": " + path + ": " + protocol::error_text(error);
}

void write_all(int fd, std::span<const uint8_t> bytes, const std::string& path) {
  if (const int error = protocol::write_all(fd, bytes)) {
    throw ToolError(system_message("cannot write", path, error));
  }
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
