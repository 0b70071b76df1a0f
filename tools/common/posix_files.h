// The file operations of the exchange, over POSIX: an owned descriptor, appending, a rename that
// never replaces, taking a whole file, directories.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sndtools {

// Owns one file descriptor and closes it.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  void reset();

 private:
  int fd_ = -1;
};

// "what: path: system message" for the current errno.
std::string system_message(const std::string& what, const std::string& path);

// Opens path for appending, creating or emptying it. Throws ToolError.
FileDescriptor create_for_append(const std::string& path);

// Writes all bytes to fd. Throws ToolError (a full disk among them).
void write_all(int fd, std::span<const uint8_t> bytes, const std::string& path);

// Renames from to to unless to exists; returns false when it does. Uses a rename that never
// replaces, or a hard link and an unlink where the file system has no such rename.
bool rename_no_replace(const std::string& from, const std::string& to);

// Reads the whole file at path and deletes it; nullopt when there is no such file.
std::optional<std::vector<uint8_t>> take_file(const std::string& path);

// Deletes path; a missing file is not an error.
void remove_file(const std::string& path);

// The directory part of path ("." when there is none) and the last component.
std::string directory_of(const std::string& path);
std::string base_name_of(const std::string& path);

bool is_directory(const std::string& path);

// Creates path and its missing parents; the last one with the given mode. Throws ToolError.
void make_directories(const std::string& path, unsigned mode);

}  // namespace sndtools
