// The playback side of the exchange: the file is taken as soon as it appears (inotify on its
// directory), read whole and deleted; bytes of a sample split between two files are joined.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/dir_watch.h"
#include "common/sample.h"

namespace sndtools {

class ExchangeReader {
 public:
  // file: the name the samples arrive under. Throws ToolError.
  explicit ExchangeReader(const std::string& file);

  // Readable when the file may have appeared; call on_watch_event() then.
  int watch_fd() const { return watch_.fd(); }
  void on_watch_event() { watch_.drain(); }

  // Takes the file if it is there: reads it whole, deletes it and appends its complete samples
  // to samples (keeping a trailing part sample for the next file). Returns whether there was a
  // file. Throws ToolError.
  bool take(std::vector<Sample>& samples);

  size_t files_taken() const { return taken_; }

 private:
  std::string file_;
  DirWatch watch_;
  uint8_t partial_[kSampleBytes] = {};
  size_t partial_bytes_ = 0;
  size_t taken_ = 0;
};

}  // namespace sndtools
