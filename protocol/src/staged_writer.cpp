// The writing side of the exchange: a stage of the writer's own, published without replacing.
#include "protocol/staged_writer.h"

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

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

int StagedWriter::keep_last(size_t count, const std::string& temporary) {
  if (!fd_.valid()) return ENOENT;
  // The stage is written through an append-only descriptor, so its bytes are read back through
  // the name, and only while the name still holds this writer's file.
  Descriptor reader;
  int64_t size = 0;
  FileIdentity named;
  const int opened = open_regular_for_reading(stage_, Links::Refused, reader, &size, &named);
  if (opened == ENOENT || opened == kNotRegularFile || (opened == 0 && named != identity_)) {
    close_stage();  // removed or replaced by another program: lost, as for the publish
    return ENOENT;
  }
  if (opened != 0) return opened;
  if (static_cast<size_t>(size) <= count) return 0;
  std::vector<uint8_t> bytes;
  if (const int error = read_from_start(reader.get(), static_cast<size_t>(size), bytes))
    return error;
  const std::span<const uint8_t> kept(bytes.data() + (bytes.size() - count), count);
  Descriptor fd;
  FileIdentity identity;
  int error = create_stage(temporary, fd, identity);
  if (error == 0) error = write_all(fd.get(), kept);
  if (error == 0 && ::rename(temporary.c_str(), stage_.c_str()) != 0) error = errno;
  if (error != 0) {
    if (fd.valid()) remove_file(temporary);
    return error;
  }
  fd_ = std::move(fd);  // the old stage's descriptor is closed; its name is the new stage's now
  identity_ = identity;
  staged_ = count;
  return 0;
}

int StagedWriter::close_stage() {
  staged_ = 0;
  return fd_.close();
}

}  // namespace protocol
