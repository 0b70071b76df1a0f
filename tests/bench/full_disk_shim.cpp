// A nearly full disk, preloaded (LD_PRELOAD) into the bench programs by the hostile-file tests:
// once FULL_DISK_AFTER bytes have gone to regular files, every further write to one fails with
// ENOSPC, as on a disk that has filled up. With FULL_DISK_NAME set, only files whose path ends
// in its text count and fail. Standard error and pipes are written as ever. Writes through
// the C library's streams (fwrite) go by its internal write and are not seen.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

size_t written = 0;

// Whether the file open as fd has a path ending in FULL_DISK_NAME (any file while it is unset).
bool is_on_the_full_disk(int fd) {
  const char* name = std::getenv("FULL_DISK_NAME");
  if (name == nullptr) return true;
  char path[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t got = ::readlink(link.c_str(), path, sizeof path);
  if (got <= 0) return false;
  const size_t length = std::strlen(name), size = static_cast<size_t>(got);
  return size >= length && std::memcmp(path + size - length, name, length) == 0;
}

bool disk_is_full(int fd, size_t count) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (!is_on_the_full_disk(fd)) return false;
  const char* limit = std::getenv("FULL_DISK_AFTER");
  const size_t room = limit == nullptr ? 0 : std::strtoul(limit, nullptr, 10);
  if (written + count > room) return true;
  written += count;
  return false;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t count) {
  if (disk_is_full(fd, count)) {
    errno = ENOSPC;
    return -1;
  }
  using Write = ssize_t (*)(int, const void*, size_t);
  return reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "write"))(fd, data, count);
}
