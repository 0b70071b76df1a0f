// The exchange's file operations, with the system's error numbers turned into
// the program's own.
#include "platform/file_system.h"

#include <sys/stat.h>

#include <cerrno>

#include "tarvo/error.h"

namespace tarvo::platform {

namespace {

bool isDirectory(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

[[noreturn]] void fail(int systemError, const std::string& path) {
  raise(errorNumberFor(systemError, path), path.c_str());
}

// The program's number for a failed rename. A missing directory, of either
// name, is 76; otherwise a missing file can only be the source.
int renameErrorNumber(int systemError, const std::string& from, const std::string& to) {
  if (systemError != ENOENT) return errorNumberFor(systemError, from);
  const std::string fromDirectory = directoryOf(from);
  if (!isDirectory(fromDirectory)) return kPathNotFound;
  const std::string toDirectory = directoryOf(to);
  if (toDirectory != fromDirectory && !isDirectory(toDirectory)) return kPathNotFound;
  return kFileNotFound;
}

}  // namespace

std::string directoryOf(const std::string& path) {
  return protocol::directory_of(path);
}

int errorNumberFor(int systemError, const std::string& path) {
  switch (systemError) {
    case ENOENT:
      return isDirectory(directoryOf(path)) ? kFileNotFound : kPathNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
      return kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
      return kDiskFull;
    case EEXIST:
      return kFileExists;
    case ENOMEM:
      return kOutOfMemory;
    default:  // EPERM, EROFS, EISDIR, ETXTBSY and whatever else the system says
      return kPathFileAccess;
  }
}

void File::readInto(Bytes& buffer, size_t count) const {
  if (const int error = protocol::read_from_start(fd_.get(), count, buffer)) fail(error, path_);
}

void File::append(const uint8_t* data, size_t count) const {
  if (const int error = protocol::write_all(fd_.get(), {data, count})) fail(error, path_);
}

void File::close() {
  if (const int error = fd_.close()) fail(error, path_);
}

int tryOpenExisting(const std::string& path, File& file) {
  protocol::Descriptor fd;
  int64_t size = 0;
  if (const int error =
          protocol::open_regular_for_reading(path, protocol::Links::Refused, fd, &size))
    return errorNumberFor(error, path);
  file = File(std::move(fd), path, size);
  return 0;
}

File openExisting(const std::string& path) {
  File file;
  if (const int number = tryOpenExisting(path, file)) raise(number, path.c_str());
  return file;
}

File createStage(const std::string& path, protocol::FileIdentity& identity) {
  protocol::Descriptor fd;
  if (const int error = protocol::create_stage(path, fd, identity)) fail(error, path);
  return File(std::move(fd), path);
}

int tryPublishStage(const std::string& from, const protocol::FileIdentity& identity,
                    const std::string& to) {
  const int error = protocol::publish_stage(from, identity, to);
  if (error == 0) return 0;
  if (error == ENOENT) return kFileNotFound;
  return errorNumberFor(error, from);
}

void renameNoReplace(const std::string& from, const std::string& to) {
  if (const int error = protocol::publish(from, to))
    raise(renameErrorNumber(error, from, to), (from + " -> " + to).c_str());
}

void removeFile(const std::string& path) {
  const int error = protocol::remove_file(path);
  if (error == 0) return;
  // A file the user may not delete (its directory is not writable for them)
  // is a protected file, 75, where an open refused for the same reason is 70.
  raise(error == EACCES ? kPathFileAccess : errorNumberFor(error, path), path.c_str());
}

}  // namespace tarvo::platform
