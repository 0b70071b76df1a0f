// The playback side of the exchange: the file is taken as soon as it appears (inotify on its
// directory), read whole and deleted by the exchange library's take; bytes of a sample split
// between two files are joined. Only a regular file of at most kMaxOutputFileBytes is taken
// (never through a link): anything else under the name stays, and is an error. A directory
// replaced under the tool (moved away, another made in its place) is followed, and the operator
// told.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "daemon/tool_log.h"
#include "protocol/directory_watch.h"
#include "protocol/sample_codec.h"

namespace sndtools {

using protocol::Sample;

class ExchangeReader {
 public:
  // file: the name the samples arrive under; log: where the directory's going away and coming
  // back is told, which must outlive the reader. Throws ToolError.
  ExchangeReader(const std::string& file, ToolLog& log);

  // Readable when the file may have appeared; call on_watch_event() then. The events of the
  // directory's other files (the capture tool's, the staging file's) are read and let be.
  int watch_fd() const { return watch_.fd(); }
  void on_watch_event();

  // Takes the file if it is there: reads it whole, deletes it and appends its complete samples
  // to samples (keeping a trailing part sample for the next file). Returns whether there was a
  // file. Looks for it only when it may be there: at the start, and after an event of its name
  // (or of its directory, or events lost); without inotify, every time. Throws ToolError.
  bool take(std::vector<Sample>& samples);

  size_t files_taken() const { return taken_; }

 private:
  std::string file_;
  ToolLog& log_;
  protocol::DirectoryWatch watch_;
  protocol::SampleJoiner joiner_;
  std::vector<uint8_t> bytes_;
  size_t taken_ = 0;
  // Whether the file may be there. After a take (or a look that found nothing) only a later
  // event brings it back: a file that appears meanwhile leaves one in the watch's queue.
  bool may_be_there_ = true;
};

}  // namespace sndtools
