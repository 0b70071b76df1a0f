// The capture side of the exchange: staging whole chunks and publishing without replacing.
#include "common/exchange_writer.h"

#include "common/tool_error.h"

namespace sndtools {

std::string staging_name(const std::string& file) {
  return file.substr(0, file.size() - 3) + "tmp";
}

ExchangeWriter::ExchangeWriter(const std::string& file, size_t chunk_bytes, size_t max_bytes)
    : file_(file),
      stage_(staging_name(file)),
      chunk_bytes_(chunk_bytes),
      max_bytes_(max_bytes),
      watch_(file, DirWatch::Events::Vanish) {
  if (stage_ == file_) throw usage_error("the file name " + file + " is its own staging name");
  remove_file(stage_);
}

void ExchangeWriter::append(std::span<const uint8_t> chunk) {
  if (!stage_fd_.valid()) stage_fd_ = create_for_append(stage_);
  write_all(stage_fd_.get(), chunk, stage_);
  staged_ += chunk.size();
}

bool ExchangeWriter::publish() {
  if (staged_ == 0) return true;
  // Renamed while still open: the name moves, the descriptor is closed afterwards.
  if (!rename_no_replace(stage_, file_)) return false;
  stage_fd_.reset();
  staged_ = 0;
  ++published_;
  return true;
}

}  // namespace sndtools
