// tarvo's side of the exchange's file operations: the shared exchange library does them, and
// this layer turns the system's error numbers into the program's own. Every failure is a
// tarvo::Error: a missing file 53, a missing directory 76, a file the system may not use 70 or
// 75, disk full 61, a rename target that exists 58.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/exchange_files.h"
#include "tarvo/sample_stream.h"

namespace tarvo::platform {

// An open file; closed when it goes out of scope or by close().
class File {
 public:
  File() = default;
  File(protocol::Descriptor descriptor, std::string path, int64_t size = 0)
      : fd_(std::move(descriptor)), path_(std::move(path)), size_(size) {}

  bool isOpen() const { return fd_.valid(); }
  // The size of a file opened for reading, as it was when it was opened.
  int64_t size() const { return size_; }
  // Reads exactly count bytes from the start and appends them to buffer.
  void readInto(Bytes& buffer, size_t count) const;
  // Writes bytes at the end of a file opened for appending.
  void append(const uint8_t* data, size_t count) const;
  void close();

 private:
  protocol::Descriptor fd_;
  std::string path_;
  int64_t size_ = 0;
};

// Opens for reading only a regular file that exists under the name itself:
// a link, a directory, a FIFO or a device there is 75 and is never opened
// for use, so nothing outside can block or redirect the read.
File openExisting(const std::string& path);

// A staging file tarvo creates itself: new (whatever regular file or link
// stood under the name is removed first, and nothing is written through a
// link), for writing at its end. Sets the identity tryPublishStage checks.
File createStage(const std::string& path, protocol::FileIdentity& identity);

// Gives `from` the name `to`, failing with 58 if `to` exists; never replaces.
void renameNoReplace(const std::string& from, const std::string& to);
// Deletes a regular file or a link (never what it leads to); anything else
// under the name stays, and is 75.
void removeFile(const std::string& path);

// The two operations the intake's wait repeats while nothing has arrived, as
// error numbers (0 for success) instead of exceptions: they fail on almost
// every pass, and throwing would cost more than the rest of the pass.
int tryOpenExisting(const std::string& path, File& file);
// Publishes the stage tarvo created, with `identity` (and still holds open, so
// no other file can have that identity), as `to`. A missing stage,
// or one that is no longer the file tarvo created, is 53 here without looking
// further: the publish passes over every failure, and a missing directory
// stops the intake's probe anyway.
int tryPublishStage(const std::string& from, const protocol::FileIdentity& identity,
                    const std::string& to);

// The directory part of a path: what comes before its last slash, "/" for a
// file in the root, "." for a bare name.
std::string directoryOf(const std::string& path);

// The program's error number for a system error number met at path.
int errorNumberFor(int systemError, const std::string& path);

}  // namespace tarvo::platform
