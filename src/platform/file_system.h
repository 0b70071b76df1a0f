// tarvo's side of the exchange's file operations: the shared exchange library does them, and
// this layer turns the system's error numbers into the program's own. Every failure is a
// tarvo::Error: a missing file 53, a missing directory 76, a file the system may not use 70 or
// 75, disk full 61, a rename target that exists 58.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "protocol/exchange_files.h"
#include "protocol/file_take.h"
#include "protocol/staged_writer.h"
#include "tarvo/sample_stream.h"

namespace tarvo::platform {

// One take of the input file: the exchange library's take (read, then delete only what is
// still the file read), every failure as the program's error number.
class InputTake {
 public:
  // The probe: opens for reading only a regular file that exists under the name itself. The
  // program's error number, 0 when open: a link, a directory, a FIFO or a device there is 75
  // and is never opened for use, so nothing outside can block or redirect the read. It fails
  // on almost every pass of the intake's wait, so it returns its number instead of throwing.
  int tryOpen(const std::string& path);
  // The same untrapped: stops with the error number.
  void open(const std::string& path);

  bool isOpen() const { return take_.is_open(); }
  // The file's size as it was when it was opened.
  int64_t size() const { return static_cast<int64_t>(take_.size()); }
  // Reads the whole file from its start and appends it to buffer.
  void readInto(Bytes& buffer);
  void close();
  // Deletes the input file if its name still holds the file read: true, taken. false when the
  // name is gone or holds another file now (the capture tool took its publish back): nothing
  // is deleted and the bytes read come off the end of buffer again. Any other failure stops
  // the program; a file the user may not delete is 75.
  bool finish(Bytes& buffer);

 private:
  protocol::FileTake take_;
  std::string path_;
};

// The output stage: the exchange library's staged writer (a staging file tarvo creates itself,
// written through the descriptor it holds, published only while its name still holds that
// file), every failure as the program's error number.
class StageFile {
 public:
  // file: the published name; stage: its staging name.
  StageFile(std::string file, std::string stage) : writer_(std::move(file), std::move(stage)) {}

  // Whether a stage is open, created and not yet published.
  bool isOpen() const { return writer_.staging(); }
  // Appends at the end of the stage, first creating a new one (whatever regular file or link
  // stood under the name is removed, and nothing is written through a link) when none is open.
  void append(const uint8_t* data, size_t count);
  // Publishes the open stage as the output file, never replacing it, as an error number
  // (0 for success) for the trap: 58 while the output file exists; 53 when nothing is staged
  // or the staging name no longer holds the stage tarvo created (the stage is then given up),
  // without looking further, as the publish passes over every failure and a missing directory
  // stops the intake's probe anyway. Closing the stage after it is published or given up is
  // not trapped: a failure there stops the program.
  int tryPublish();
  // Bytes in the open stage (0 when none is open).
  size_t stagedBytes() const { return writer_.staged_bytes(); }
  // Cuts the open stage down to its last count bytes, in one rename of a new stage written
  // beside it (the staging name with ".cut" added), so the staging name never holds a partial
  // stage. A stage no longer under its name is given up, as by the publish; any other failure
  // stops the program.
  void keepLast(size_t count);

 private:
  protocol::StagedWriter writer_;
};

// Gives `from` the name `to`, failing with 58 if `to` exists; never replaces.
void renameNoReplace(const std::string& from, const std::string& to);
// Deletes a regular file or a link (never what it leads to); anything else
// under the name stays, and is 75.
void removeFile(const std::string& path);

// The directory part of a path: what comes before its last slash, "/" for a
// file in the root, "." for a bare name.
std::string directoryOf(const std::string& path);

// The program's error number for a system error number met at path.
int errorNumberFor(int systemError, const std::string& path);

// Stops the program with the error number for a system error number met at path.
[[noreturn]] void raiseSystemError(int systemError, const std::string& path);

}  // namespace tarvo::platform
