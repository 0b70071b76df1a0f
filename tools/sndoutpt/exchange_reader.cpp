// The playback side of the exchange: the playback tool's policy over the library's take, and the
// joining of the files into samples.
#include "sndoutpt/exchange_reader.h"

#include <cerrno>

#include "base/posix_files.h"
#include "base/tool_error.h"
#include "protocol/file_take.h"
#include "protocol/tool_protocol.h"

namespace sndtools {

ExchangeReader::ExchangeReader(const std::string& file, ToolLog& log) : file_(file), log_(log) {
  if (const int error = watch_.add(file_, protocol::DirectoryWatch::kAppear)) {
    throw ToolError(system_message("cannot watch", directory_of(file_), error));
  }
}

void ExchangeReader::on_watch_event() {
  watch_.drain();
  for (const protocol::DirectoryWatch::DirectoryChange& change : watch_.directory_changes()) {
    if (change.present) {
      log_.tell("the directory " + change.directory +
                " was replaced: files are taken from the new one");
    } else {
      log_.alert("the directory " + change.directory +
                 " was moved away or deleted: waiting for a new one of that name");
    }
  }
}

bool ExchangeReader::take(std::vector<Sample>& samples) {
  bytes_.clear();
  // Not taken (ENOENT) also when the writer took its hard-link publish back after the read: it
  // publishes those samples again.
  const int error = protocol::take_file(file_, protocol::kMaxOutputFileBytes, bytes_);
  if (error == ENOENT) return false;
  if (error != 0) throw ToolError(system_message("cannot take", file_, error));
  ++taken_;
  joiner_.add(bytes_, samples);
  return true;
}

}  // namespace sndtools
