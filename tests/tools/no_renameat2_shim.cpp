// A file system without the rename that refuses to replace, preloaded (LD_PRELOAD) into tarvo
// and the tools by the publish tests: renameat2 with RENAME_NOREPLACE fails with EINVAL as it
// does there, so the exchange publishes by a hard link and an unlink. Each link is noted in
// the file SHIM_LOG names. While the file SHIM_UNLINK_FAILS names exists, an unlink of a path
// that ends in that file's text fails with EIO (and is noted), so the undo can be watched.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

void note(const std::string& line) {
  const char* log = std::getenv("SHIM_LOG");
  if (log == nullptr) return;
  const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = line + "\n";
  [[maybe_unused]] ssize_t written = ::write(fd, text.data(), text.size());
  ::close(fd);
}

// The text of the switch file, or nothing while it is absent.
bool unlink_fails_for(const char* path) {
  const char* flag = std::getenv("SHIM_UNLINK_FAILS");
  if (flag == nullptr) return false;
  const int fd = ::open(flag, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char suffix[256] = {};
  const ssize_t got = ::read(fd, suffix, sizeof suffix - 1);
  ::close(fd);
  if (got <= 0) return false;
  const std::string name(path), ending(suffix, static_cast<size_t>(got));
  return name.size() >= ending.size() &&
         name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned int flags) {
  if (flags & RENAME_NOREPLACE) {
    errno = EINVAL;
    return -1;
  }
  using Renameat2 = int (*)(int, const char*, int, const char*, unsigned int);
  return next<Renameat2>("renameat2")(from_dir, from, to_dir, to, flags);
}

extern "C" int link(const char* from, const char* to) {
  using Link = int (*)(const char*, const char*);
  const int result = next<Link>("link")(from, to);
  if (result == 0) note(std::string("link ") + to);
  return result;
}

extern "C" int unlink(const char* path) {
  if (unlink_fails_for(path)) {
    note(std::string("unlink failed ") + path);
    errno = EIO;
    return -1;
  }
  using Unlink = int (*)(const char*);
  return next<Unlink>("unlink")(path);
}
