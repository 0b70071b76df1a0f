// The run directory of the tools' pid and log files: the user's own, mode 0700, never a
// symbolic link. Its files are opened through its descriptor without following symbolic links,
// so nobody else can point a tool's writes, or a /quit, somewhere else.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/posix_files.h"

namespace sndtools {

class RunDirectory {
 public:
  // Creates path with mode 0700 unless it exists, then opens it as open_existing does. Only the
  // last component is created: a missing parent is refused. Throws ToolError.
  static RunDirectory create(const std::string& path);
  // Opens path; nullopt when it does not exist. Throws ToolError with a one-line message when
  // it is a symbolic link, not a directory, another user's, or open to group or others (it is
  // never changed: a directory someone else set up is theirs to fix).
  static std::optional<RunDirectory> open_existing(const std::string& path);

  const std::string& path() const { return path_; }
  // path/name, for messages.
  std::string path_of(std::string_view name) const;

  enum class Access { ReadWrite, Append };
  // Opens name for writing, created with mode 0600 when missing. A symbolic link or another
  // non-regular file of that name is replaced by a new regular file, never followed. Throws
  // ToolError, also when the file is another user's.
  FileDescriptor open_own_file(std::string_view name, Access access) const;

  // Opens name for reading if it is a regular file of the user's own and not a symbolic link;
  // nullopt when it is missing or not to be trusted.
  std::optional<FileDescriptor> open_trusted_file(std::string_view name) const;

  // Renames name to new_name in the directory, replacing what new_name held; a symbolic link
  // under either name is itself moved or replaced, never followed. Returns 0 or the system
  // error number.
  int rename_entry(std::string_view name, std::string_view new_name) const;

  // Deletes name from the directory (a symbolic link itself, never what it names). Returns 0 or
  // the system error number (ENOENT when nothing is there).
  int remove_entry(std::string_view name) const;

  // Gives name the content text, all at once: text is written under name with ".new" after it
  // and that file renamed to name, so a reader finds the whole text or what name held before.
  // Throws ToolError.
  void replace_file(std::string_view name, std::string_view text) const;

 private:
  RunDirectory(std::string path, FileDescriptor fd) : path_(std::move(path)), fd_(std::move(fd)) {}

  std::string path_;
  FileDescriptor fd_;
};

}  // namespace sndtools
