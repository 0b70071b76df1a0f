// The playback side of the exchange: the playback tool's policy over the library's take, and the
// joining of the files into samples.
#include "sndoutpt/exchange_reader.h"

#include <algorithm>
#include <cerrno>

#include "base/posix_files.h"
#include "base/tool_error.h"
#include "protocol/file_take.h"
#include "protocol/tool_protocol.h"

namespace sndtools {

ExchangeReader::ExchangeReader(const std::string& file, ToolLog& log) : file_(file), log_(log) {
  if (const int error = watch_.add(file_, protocol::DirectoryWatch::kArrive)) {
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

int ExchangeReader::wait_ms(Clock::time_point now, int other_ms) const {
  if (creates_reported_ || watch_.fd() < 0) return other_ms;
  const int net = now >= next_look_
                      ? 0
                      : static_cast<int>(
                            std::chrono::ceil<std::chrono::milliseconds>(next_look_ - now).count());
  return other_ms < 0 ? net : std::min(net, other_ms);
}

bool ExchangeReader::take(std::vector<Sample>& samples) {
  const Clock::time_point now = Clock::now();
  const bool at_net = !may_be_there_ && watch_.fd() >= 0;
  if (at_net && (creates_reported_ || now < next_look_)) return false;
  bytes_.clear();
  // Not taken (ENOENT) also when the writer took its hard-link publish back after the read: it
  // publishes those samples again.
  const int error = protocol::take_file(take_, file_, protocol::kMaxOutputFileBytes, bytes_);
  if (error != 0 && error != ENOENT) throw ToolError(system_message("cannot take", file_, error));
  may_be_there_ = false;
  next_look_ = now + kNet;
  if (error == ENOENT) return false;
  if (at_net) notice_unreported_arrival();
  ++taken_;
  joiner_.add(bytes_, samples);
  return true;
}

void ExchangeReader::notice_unreported_arrival() {
  // A file found with nothing waiting came by a create the watch was not asked for. A watch
  // that cannot be widened stays as it is: the net keeps finding such files.
  if (watch_.events_waiting()) return;
  if (watch_.add(file_, protocol::DirectoryWatch::kAppear) != 0) return;
  creates_reported_ = true;
  // The writer may have linked its next file between this take and the widened watch, with
  // no event for it: one more look, and from then on its creates wake the reader.
  may_be_there_ = true;
}

}  // namespace sndtools
