// The file operations the exchange needs, over POSIX. Every failure is a
// tarvo::Error with the program's own number: a missing file 53, a missing
// directory 76, a file the system may not use 70 or 75, disk full 61, a
// rename target that exists 58.
#pragma once

#include <cstdint>
#include <string>

#include "tarvo/sample_stream.h"

namespace tarvo::platform {

// An open file; closed when it goes out of scope or by close().
class File {
 public:
  File() = default;
  explicit File(int descriptor, std::string path) : fd_(descriptor), path_(std::move(path)) {}
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool isOpen() const { return fd_ >= 0; }
  int64_t size() const;
  // Reads exactly count bytes from the start and appends them to buffer.
  void readInto(Bytes& buffer, size_t count) const;
  // Writes bytes at a byte position (0 is the first byte).
  void writeAt(int64_t position, const uint8_t* data, size_t count) const;
  // Writes bytes at the end of a file opened for appending.
  void append(const uint8_t* data, size_t count) const;
  void close();

 private:
  int fd_ = -1;
  std::string path_;
};

// Opens for reading only if the file exists.
File openExisting(const std::string& path);
// Opens for reading and writing, creating the file if it is missing.
File openForByteAccess(const std::string& path);
// Opens for writing at the end, creating the file if it is missing: the same
// as writing at the file's size, without asking for the size first.
File openForAppending(const std::string& path);
// Gives `from` the name `to`, failing with 58 if `to` exists; never replaces.
void renameNoReplace(const std::string& from, const std::string& to);
void removeFile(const std::string& path);

// The two operations the intake's wait repeats while nothing has arrived, as
// error numbers (0 for success) instead of exceptions: they fail on almost
// every pass, and throwing would cost more than the rest of the pass.
int tryOpenExisting(const std::string& path, File& file);
int tryRenameNoReplace(const std::string& from, const std::string& to);

// The directory part of a path: what comes before its last slash, "/" for a
// file in the root, "." for a bare name.
std::string directoryOf(const std::string& path);

// The program's error number for a system error number met at path.
int errorNumberFor(int systemError, const std::string& path);

}  // namespace tarvo::platform
