// A nearly full disk, preloaded (LD_PRELOAD) into the bench programs by the hostile-file tests:
// once FULL_DISK_AFTER bytes have gone to regular files, every further write to one fails with
// ENOSPC, as on a disk that has filled up. Standard error and pipes are written as ever.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

size_t written = 0;

bool disk_is_full(int fd, size_t count) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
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
