// The capture side of the exchange: whole chunks are appended to a staging file (the file's name
// with "tmp" in place of its last three characters), which is renamed to the file's name, never
// replacing it, whenever no file of that name exists. No published file exceeds max_bytes. The
// exchange library's staged writer does the file work; this layer adds the capture tool's
// policy: the size limit, the watch on the published name, and its messages.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/posix_files.h"
#include "protocol/directory_watch.h"
#include "protocol/exchange_files.h"
#include "protocol/staged_writer.h"

namespace sndtools {

class ExchangeWriter {
 public:
  // file: the published name, 3 characters or more; chunk_bytes: bytes of one chunk, > 0;
  // max_bytes: most bytes in one file, >= chunk_bytes. A staging file left behind is discarded.
  // Throws ToolError.
  ExchangeWriter(const std::string& file, size_t chunk_bytes, size_t max_bytes);

  // Readable when the published file may have gone; call on_watch_event() then.
  int watch_fd() const { return watch_.fd(); }
  void on_watch_event() { watch_.drain(); }

  // Whether one more chunk (or bytes more) fits into the staging file.
  bool has_room() const { return has_room(chunk_bytes_); }
  bool has_room(size_t bytes) const { return staged_bytes() + bytes <= max_bytes_; }

  // Bytes staged and not yet published: in the staging file, and held back by append_later.
  size_t staged_bytes() const { return writer_.staged_bytes() + later_.size(); }

  // Appends whole samples (a chunk or less, or what append_later kept); needs has_room(bytes).
  // Throws ToolError.
  void append(std::span<const uint8_t> bytes);
  // The same, but the bytes are kept in memory and written into the staging file by the next
  // publish, before it renames: a file staged over several device periods then costs one
  // write, not one a period (on a disk's file system each write is journal work). Needs
  // has_room(bytes).
  void append_later(std::span<const uint8_t> bytes);

  // Writes what append_later kept into the staging file, then publishes it if it holds anything
  // and the file is absent. Returns whether nothing is staged afterwards. Throws ToolError.
  bool publish();

  size_t files_published() const { return published_; }

  // Whether something still stands under the published name (the last file, not yet taken).
  bool published_file_waits() const;

 private:
  protocol::StagedWriter writer_;
  std::vector<uint8_t> later_;  // append_later's bytes, not yet in the staging file
  size_t chunk_bytes_;
  size_t max_bytes_;
  protocol::DirectoryWatch watch_;
  size_t published_ = 0;
};

}  // namespace sndtools
