// The playback side of the exchange: the file is taken as soon as it arrives (inotify on its
// directory), read whole and deleted by the exchange library's take; bytes of a sample split
// between two files are joined. Only a regular file of at most kMaxOutputFileBytes is taken
// (never through a link): anything else under the name stays, and is an error. A directory
// replaced under the tool (moved away, another made in its place) is followed, and the operator
// told.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "daemon/tool_log.h"
#include "protocol/directory_watch.h"
#include "protocol/file_take.h"
#include "protocol/sample_codec.h"

namespace sndtools {

using protocol::Sample;

class ExchangeReader {
 public:
  using Clock = std::chrono::steady_clock;

  // How long the reader goes without a look at the file while the watch reports nothing: the
  // safety net for a file that came by a way the watch is not asked to report.
  static constexpr std::chrono::milliseconds kNet{500};

  // file: the name the samples arrive under; log: where the directory's going away and coming
  // back is told, which must outlive the reader. Throws ToolError.
  ExchangeReader(const std::string& file, ToolLog& log);

  // Readable when the file may have arrived; call on_watch_event() then. The watch asks only
  // for a file renamed into place or closed after being written in place: the other programs'
  // staging files being created wake nothing. The events of the directory's other files that
  // do come (the capture tool's publish) are read and let be.
  int watch_fd() const { return watch_.fd(); }
  void on_watch_event();

  // How long the wait for the next file may block, in ms, -1 for no limit: until the next look
  // of the safety net, or other_ms (a limit of the caller's own, -1 for none) if that is sooner. A
  // file found there with no event waiting came by a way the watch did not report (a hard link, the
  // publish's fallback where the file system has no rename that refuses to replace): from then on
  // creates are reported too, and the net is no longer needed.
  int wait_ms(Clock::time_point now, int other_ms = -1) const;

  // Takes the file if it is there: reads it whole, deletes it and appends its complete samples
  // to samples (keeping a trailing part sample for the next file). Returns whether there was a
  // file. Looks for it only when it may be there: at the start, after an event of its name (or
  // of its directory, or events lost) and at the safety net; without inotify, every time.
  // Throws ToolError.
  bool take(std::vector<Sample>& samples);

  size_t files_taken() const { return taken_; }

  // Whether creates of the name are reported (the file has come unreported once).
  bool reports_creates() const { return creates_reported_; }

 private:
  // A file found at the net with no event waiting: creates are asked for from now on.
  void notice_unreported_arrival();

  std::string file_;
  ToolLog& log_;
  protocol::DirectoryWatch watch_;
  protocol::SampleJoiner joiner_;
  protocol::FileTake take_;     // kept, with its copy of the name, from one take to the next
  std::vector<uint8_t> bytes_;  // the file taken, kept for its capacity
  size_t taken_ = 0;
  // Whether the file may be there. After a take (or a look that found nothing) only a later
  // event brings it back: a file that arrives meanwhile leaves one in the watch's queue.
  bool may_be_there_ = true;
  bool creates_reported_ = false;
  Clock::time_point next_look_ = Clock::now() + kNet;  // the safety net's next look
};

}  // namespace sndtools
