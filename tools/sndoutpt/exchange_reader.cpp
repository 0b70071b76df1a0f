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
  if (watch_.drain()) may_be_there_ = true;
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
  if (!may_be_there_ && watch_.fd() >= 0) return false;
  bytes_.clear();
  // Not taken (ENOENT) also when the writer took its hard-link publish back after the read: it
  // publishes those samples again.
  const int error = protocol::take_file(file_, protocol::kMaxOutputFileBytes, bytes_);
  if (error != 0 && error != ENOENT) throw ToolError(system_message("cannot take", file_, error));
  may_be_there_ = false;
  if (error == ENOENT) return false;
  ++taken_;
  joiner_.add(bytes_, samples);
  return true;
}

}  // namespace sndtools
