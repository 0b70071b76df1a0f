// The capture side of the exchange: the capture tool's policy over the library's staged writer.
#include "sndinput/exchange_writer.h"

#include <cerrno>

#include "base/tool_error.h"

namespace sndtools {

ExchangeWriter::ExchangeWriter(const std::string& file, size_t chunk_bytes, size_t max_bytes)
    : writer_(file, protocol::staging_name(file).value_or("")),
      chunk_bytes_(chunk_bytes),
      max_bytes_(max_bytes) {
  later_.reserve(max_bytes);
  // The options hold names of 3 characters or more; one that ends in "tmp" is its own stage.
  if (writer_.stage().empty() || writer_.stage() == file) {
    throw usage_error("the file name " + file + " is its own staging name");
  }
  if (const int error = watch_.add(file, protocol::DirectoryWatch::kVanish)) {
    throw ToolError(system_message("cannot watch", directory_of(file), error));
  }
  const std::string& stage = writer_.stage();
  if (const int error = protocol::remove_file(stage); error != 0 && error != ENOENT) {
    throw ToolError(system_message("cannot delete", stage, error));
  }
}

void ExchangeWriter::append(std::span<const uint8_t> bytes) {
  if (const int error = writer_.begin()) {
    throw ToolError(system_message("cannot create", writer_.stage(), error));
  }
  if (const int error = writer_.append(bytes)) {
    throw ToolError(system_message("cannot write", writer_.stage(), error));
  }
}

void ExchangeWriter::append_later(std::span<const uint8_t> bytes) {
  later_.insert(later_.end(), bytes.begin(), bytes.end());
}

bool ExchangeWriter::publish() {
  if (!later_.empty()) {
    append(later_);
    later_.clear();
  }
  if (writer_.staged_bytes() == 0) return true;
  // Only the file this writer created moves; a stage removed or replaced by someone else is an
  // error, as its chunks are lost.
  const int error = writer_.publish();
  if (error == EEXIST) return false;
  if (error == ENOENT) {
    throw ToolError("the staging file " + writer_.stage() +
                    " was removed or replaced by another program");
  }
  if (error != 0) {
    throw ToolError(
        system_message("cannot rename " + writer_.stage() + " to", writer_.file(), error));
  }
  ++published_;
  return true;
}

bool ExchangeWriter::published_file_waits() const {
  protocol::FileIdentity identity;
  int64_t size = 0;
  return protocol::look_at_regular(writer_.file(), identity, size) != ENOENT;
}

}  // namespace sndtools
