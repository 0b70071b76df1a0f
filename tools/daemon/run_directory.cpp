// The run directory over POSIX: lstat and fstat checks, then openat, renameat and unlinkat
// without following links.
#include "daemon/run_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/tool_error.h"

namespace sndtools {
namespace {

std::string octal_mode(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777u);
  return text;
}

// Why the directory whose status is info may not hold the run files; empty when it may.
std::string unsafe_because(const struct stat& info) {
  if (S_ISLNK(info.st_mode)) return "is a symbolic link";
  if (!S_ISDIR(info.st_mode)) return "is not a directory";
  if (info.st_uid != ::getuid()) {
    return "belongs to user " + std::to_string(info.st_uid) + ", not to you";
  }
  if ((info.st_mode & 077u) != 0) {
    return "is open to group or others (mode " + octal_mode(info.st_mode) +
           "); it must have mode 0700";
  }
  return "";
}

}  // namespace

RunDirectory RunDirectory::create(const std::string& path) {
  // Only the last component is made: a tree of missing parents would be made with whatever
  // modes and owners happen, so a parent that is not there is refused.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    const int error = errno;
    const std::string parent = directory_of(path);
    if (error == ENOENT) {
      throw ToolError("cannot create the run directory " + path + ": its parent " + parent +
                      " does not exist");
    }
    throw ToolError(system_message("cannot create the run directory", path, error));
  }
  std::optional<RunDirectory> dir = open_existing(path);
  if (!dir) throw ToolError(system_message("cannot create directory", path));
  return std::move(*dir);
}

std::optional<RunDirectory> RunDirectory::open_existing(const std::string& path) {
  auto refuse = [&path](const std::string& why) {
    return ToolError("run directory " + path + " " + why);
  };
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::nullopt;
    throw ToolError(system_message("cannot examine the run directory", path));
  }
  if (std::string why = unsafe_because(info); !why.empty()) throw refuse(why);
  // What was checked by name is checked again on what was opened.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ELOOP) throw refuse("is a symbolic link");
    if (errno == ENOTDIR) throw refuse("is not a directory");
    throw ToolError(system_message("cannot open the run directory", path));
  }
  if (::fstat(fd.get(), &info) != 0) {
    throw ToolError(system_message("cannot examine the run directory", path));
  }
  if (std::string why = unsafe_because(info); !why.empty()) throw refuse(why);
  return RunDirectory(path, std::move(fd));
}

std::string RunDirectory::path_of(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

FileDescriptor RunDirectory::open_own_file(std::string_view name, Access access) const {
  std::string file(name);
  std::string path = path_of(name);
  int flags = O_CREAT | O_NOFOLLOW | O_CLOEXEC |
              (access == Access::ReadWrite ? O_RDWR : O_WRONLY | O_APPEND);
  struct stat info {};
  if (::fstatat(fd_.get(), file.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISREG(info.st_mode)) {
    // A link or a special file in our place: removed (a link itself, never what it names),
    // and a new file made that nothing else can have opened.
    if (::unlinkat(fd_.get(), file.c_str(), 0) != 0) {
      throw ToolError(system_message("cannot replace what is not a regular file", path));
    }
    flags |= O_EXCL;
  }
  FileDescriptor fd(::openat(fd_.get(), file.c_str(), flags, 0600));
  if (!fd.valid()) throw ToolError(system_message("cannot open", path));
  if (::fstat(fd.get(), &info) != 0) throw ToolError(system_message("cannot examine", path));
  if (!S_ISREG(info.st_mode)) throw ToolError(path + " is not a regular file");
  if (info.st_uid != ::getuid()) {
    throw ToolError(path + " belongs to user " + std::to_string(info.st_uid) + ", not to you");
  }
  return fd;
}

std::optional<FileDescriptor> RunDirectory::open_trusted_file(std::string_view name) const {
  std::string file(name);
  // Non-blocking, so that a pipe planted under the name cannot hold the open up.
  FileDescriptor fd(
      ::openat(fd_.get(), file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
    return std::nullopt;
  }
  return fd;
}

int RunDirectory::rename_entry(std::string_view name, std::string_view new_name) const {
  const std::string from(name);
  const std::string to(new_name);
  return ::renameat(fd_.get(), from.c_str(), fd_.get(), to.c_str()) == 0 ? 0 : errno;
}

int RunDirectory::remove_entry(std::string_view name) const {
  const std::string file(name);
  return ::unlinkat(fd_.get(), file.c_str(), 0) == 0 ? 0 : errno;
}

void RunDirectory::replace_file(std::string_view name, std::string_view text) const {
  const std::string draft = std::string(name) + ".new";
  // A draft left by a write that was cut short is begun anew, not appended to.
  if (const int error = remove_entry(draft); error != 0 && error != ENOENT) {
    throw ToolError(system_message("cannot delete", path_of(draft), error));
  }
  FileDescriptor fd = open_own_file(draft, Access::ReadWrite);
  write_all(fd.get(), std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
            path_of(draft));
  if (const int error = fd.close()) {
    throw ToolError(system_message("cannot write", path_of(draft), error));
  }
  if (const int error = rename_entry(draft, name)) {
    throw ToolError(
        system_message("cannot rename " + path_of(draft) + " to", path_of(name), error));
  }
}

}  // namespace sndtools
