// The writing side of the exchange: a stage of the writer's own, published without replacing.
#include "protocol/staged_writer.h"

#include <cerrno>
#include <utility>

namespace protocol {

StagedWriter::StagedWriter(std::string file, std::string stage, const PublishCalls& calls)
    : file_(std::move(file)), stage_(std::move(stage)), calls_(calls) {}

int StagedWriter::begin() {
  if (fd_.valid()) return 0;
  staged_ = 0;
  return create_stage(stage_, fd_, identity_);
}

int StagedWriter::append(std::span<const uint8_t> bytes) {
  if (const int error = begin()) return error;
  if (const int error = write_all(fd_.get(), bytes)) return error;
  staged_ += bytes.size();
  return 0;
}

int StagedWriter::publish(int* close_error) {
  if (close_error != nullptr) *close_error = 0;
  if (!fd_.valid()) return ENOENT;
  // Moved while still open: the name moves, the descriptor is closed afterwards, so no other
  // file could have taken the stage's identity in between.
  const int error = publish_stage(stage_, identity_, file_, calls_);
  if (error == 0 || error == ENOENT) {
    const int closed = close_stage();
    if (close_error != nullptr) *close_error = closed;
  }
  return error;
}

int StagedWriter::close_stage() {
  staged_ = 0;
  return fd_.close();
}

}  // namespace protocol
