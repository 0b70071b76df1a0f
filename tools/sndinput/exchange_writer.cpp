// The capture side of the exchange: staging whole chunks and publishing without replacing.
#include "sndinput/exchange_writer.h"

#include <cerrno>

#include "base/tool_error.h"

namespace sndtools {

ExchangeWriter::ExchangeWriter(const std::string& file, size_t chunk_bytes, size_t max_bytes)
    : file_(file),
      stage_(protocol::staging_name(file).value_or("")),
      chunk_bytes_(chunk_bytes),
      max_bytes_(max_bytes) {
  // The options hold names of 3 characters or more; one that ends in "tmp" is its own stage.
  if (stage_.empty() || stage_ == file_) {
    throw usage_error("the file name " + file + " is its own staging name");
  }
  if (const int error = watch_.add(file_, protocol::DirectoryWatch::kVanish)) {
    throw ToolError(system_message("cannot watch", directory_of(file_), error));
  }
  if (const int error = protocol::remove_file(stage_); error != 0 && error != ENOENT) {
    throw ToolError(system_message("cannot delete", stage_, error));
  }
}

void ExchangeWriter::append(std::span<const uint8_t> bytes) {
  if (!stage_fd_.valid()) {
    if (const int error = protocol::create_stage(stage_, stage_fd_, stage_identity_)) {
      throw ToolError(system_message("cannot create", stage_, error));
    }
  }
  write_all(stage_fd_.get(), bytes, stage_);
  staged_ += bytes.size();
}

bool ExchangeWriter::publish() {
  if (staged_ == 0) return true;
  // Renamed while still open: the name moves, the descriptor is closed afterwards. Only the
  // file this writer created moves; a stage removed or replaced by someone else is an error,
  // as its chunks are lost.
  const int error = protocol::publish_stage(stage_, stage_identity_, file_);
  if (error == EEXIST) return false;
  if (error == ENOENT) {
    throw ToolError("the staging file " + stage_ + " was removed or replaced by another program");
  }
  if (error != 0) throw ToolError(system_message("cannot rename " + stage_ + " to", file_, error));
  stage_fd_.reset();
  staged_ = 0;
  ++published_;
  return true;
}

}  // namespace sndtools
