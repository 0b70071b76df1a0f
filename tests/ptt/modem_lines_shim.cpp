// Stand-in modem control lines for pseudo-terminals, preloaded (LD_PRELOAD) into the keying
// program by the serial push-to-talk tests. A pseudo-terminal has no RTS or DTR, so the kernel
// refuses the modem ioctls on it; this answers them instead and keeps the lines, as a number of
// TIOCM_* bits, in the file PTT_TEST_LINES names, where the test reads them.
//
// <sys/ioctl.h> is left out so that ioctl can be defined here: its request parameter is an
// unsigned long in the C library, which has the width of uintptr_t on Linux.
#include <asm/ioctls.h>
#include <asm/termios.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using Ioctl = int (*)(int, std::uintptr_t, ...);

// A port just opened has both lines up.
constexpr int kOpenedLines = TIOCM_DTR | TIOCM_RTS;

int read_lines(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kOpenedLines;
  char text[32] = {};
  ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  return n > 0 ? std::atoi(text) : kOpenedLines;
}

// Written under another name and renamed, so that a reader never finds the file empty.
void write_lines(const char* path, int lines) {
  char staging[4096];
  if (std::snprintf(staging, sizeof staging, "%s.%d", path, static_cast<int>(::getpid())) >=
      static_cast<int>(sizeof staging)) {
    return;
  }
  int fd = ::open(staging, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char text[32];
  int length = std::snprintf(text, sizeof text, "%d\n", lines);
  [[maybe_unused]] ssize_t n = ::write(fd, text, static_cast<size_t>(length));
  ::close(fd);
  ::rename(staging, path);
}

}  // namespace

extern "C" int ioctl(int fd, std::uintptr_t request, ...) {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  static const Ioctl real = reinterpret_cast<Ioctl>(::dlsym(RTLD_NEXT, "ioctl"));
  int result = real(fd, request, argument);
  bool modem =
      request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
  const char* path = std::getenv("PTT_TEST_LINES");
  if (result == 0 || !modem || errno != ENOTTY || path == nullptr || !::isatty(fd)) return result;
  int* bits = static_cast<int*>(argument);
  int lines = read_lines(path);
  if (request == TIOCMGET) {
    *bits = lines;
    return 0;
  }
  if (request == TIOCMSET) lines = *bits;
  if (request == TIOCMBIS) lines |= *bits;
  if (request == TIOCMBIC) lines &= ~*bits;
  write_lines(path, lines);
  return 0;
}
