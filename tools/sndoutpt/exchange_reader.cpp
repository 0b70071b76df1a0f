// The playback side of the exchange: the playback tool's policy over the library's take, and the
// joining of the files into samples.
#include "sndoutpt/exchange_reader.h"

#include <cerrno>

#include "base/posix_files.h"
#include "base/tool_error.h"
#include "protocol/file_take.h"
#include "protocol/tool_protocol.h"

namespace sndtools {

ExchangeReader::ExchangeReader(const std::string& file) : file_(file) {
  if (const int error = watch_.add(file_, protocol::DirectoryWatch::kAppear)) {
    throw ToolError(system_message("cannot watch", directory_of(file_), error));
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
