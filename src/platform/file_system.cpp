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

// The program's number for a failed delete. A file the user may not delete
// (its directory is not writable for them) is a protected file, 75, where an
// open refused for the same reason is 70.
int removeErrorNumber(int systemError, const std::string& path) {
  return systemError == EACCES ? kPathFileAccess : errorNumberFor(systemError, path);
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

void raiseSystemError(int systemError, const std::string& path) {
  raise(errorNumberFor(systemError, path), path.c_str());
}

int InputTake::tryOpen(const std::string& path) {
  path_ = path;
  if (const int error = take_.open(path)) return errorNumberFor(error, path);
  return 0;
}

void InputTake::open(const std::string& path) {
  if (const int number = tryOpen(path)) raise(number, path.c_str());
}

void InputTake::readInto(Bytes& buffer) {
  if (const int error = take_.read(buffer)) raiseSystemError(error, path_);
}

void InputTake::close() {
  if (const int error = take_.close()) raiseSystemError(error, path_);
}

bool InputTake::finish(Bytes& buffer) {
  const int error = take_.finish(buffer);
  if (error == 0) return true;
  if (error == ENOENT) return false;
  raise(removeErrorNumber(error, path_), path_.c_str());
}

void StageFile::append(const uint8_t* data, size_t count) {
  if (const int error = writer_.append({data, count})) raiseSystemError(error, writer_.stage());
}

int StageFile::tryPublish() {
  int closeError = 0;
  const int error = writer_.publish(&closeError);
  if (closeError != 0) raiseSystemError(closeError, writer_.stage());
  if (error == 0) return 0;
  if (error == ENOENT) return kFileNotFound;
  return errorNumberFor(error, writer_.stage());
}

void StageFile::keepLast(size_t count) {
  const std::string temporary = writer_.stage() + ".cut";
  const int error = writer_.keep_last(count, temporary);
  if (error != 0 && error != ENOENT) raiseSystemError(error, writer_.stage());
}

void renameNoReplace(const std::string& from, const std::string& to) {
  if (const int error = protocol::publish(from, to))
    raise(renameErrorNumber(error, from, to), (from + " -> " + to).c_str());
}

void removeFile(const std::string& path) {
  if (const int error = protocol::remove_file(path))
    raise(removeErrorNumber(error, path), path.c_str());
}

}  // namespace tarvo::platform
