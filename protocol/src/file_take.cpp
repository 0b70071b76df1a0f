// Taking a published exchange file: read it, then delete only what is still the file read.
#include "protocol/file_take.h"

#include <cerrno>

namespace protocol {

int FileTake::open(const std::string& path) {
  fd_.reset();
  read_ = 0;
  int64_t size = 0;
  if (const int error = open_regular_for_reading(path, Links::Refused, fd_, &size, &identity_))
    return error;
  path_ = path;
  size_ = static_cast<uint64_t>(size);
  return 0;
}

int FileTake::read(std::vector<uint8_t>& bytes) {
  if (const int error = read_from_start(fd_.get(), static_cast<size_t>(size_), bytes)) return error;
  read_ = static_cast<size_t>(size_);
  return 0;
}

int FileTake::finish(std::vector<uint8_t>& bytes) {
  if (const int error = fd_.close()) return error;
  FileIdentity named;
  int64_t size = 0;
  int error = look_at_regular(path_, named, size);
  if (error == 0 && (named != identity_ || static_cast<uint64_t>(size) != size_)) error = ENOENT;
  if (error == 0) error = remove_file(path_);
  // Something other than a regular file there now, at the look or at the delete, is another
  // file in the name as well: it stays, for the next take to refuse.
  if (error == kNotRegularFile) error = ENOENT;
  if (error == ENOENT) {
    // The writer has taken the file back (or put another in its place): it keeps these bytes
    // and publishes them again, so taking them too would deliver them twice.
    bytes.resize(bytes.size() - read_);
  }
  read_ = 0;
  return error;
}

int take_file(const std::string& path, size_t max_bytes, std::vector<uint8_t>& bytes,
              const std::function<void()>& between) {
  FileTake take;
  return take_file(take, path, max_bytes, bytes, between);
}

int take_file(FileTake& take, const std::string& path, size_t max_bytes,
              std::vector<uint8_t>& bytes, const std::function<void()>& between) {
  if (const int error = take.open(path)) return error;
  if (const int error = take.size() > max_bytes ? EFBIG : take.read(bytes)) {
    take.close();  // a kept take holds no file between takes; the name stays
    return error;
  }
  if (between) between();
  return take.finish(bytes);
}

}  // namespace protocol
