// Instance control over POSIX: pid file locks (flock), pidfd signalling and waiting, fork with
// a report pipe.
#include "common/instance.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <exception>

#include "common/tool_error.h"

namespace sndtools {
namespace {

std::string pid_path(const std::string& run_dir, std::string_view tool) {
  return run_dir + "/" + std::string(tool) + ".pid";
}

bool lock_is_free(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
  ::flock(fd, LOCK_UN);
  return true;
}

int read_pid(int fd) {
  char text[32] = {};
  ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  int pid = 0;
  if (n <= 0) return 0;
  std::from_chars(text, text + n, pid);
  return pid;
}

// Waits until the process behind pidfd has ended or timeout_ms pass; returns whether it ended.
bool wait_for_end(int pidfd, int timeout_ms) {
  struct pollfd poll_fd = {pidfd, POLLIN, 0};
  for (;;) {
    int ready = ::poll(&poll_fd, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

void write_report(int fd, const std::string& report) {
  [[maybe_unused]] ssize_t n = ::write(fd, report.data(), report.size());
}

}  // namespace

unsigned current_user_id() {
  return static_cast<unsigned>(::getuid());
}

void prepare_run_directory(const std::string& run_dir) {
  make_directories(run_dir, 0700);
}

InstanceLock::InstanceLock(const std::string& run_dir, std::string_view tool) {
  std::string path = pid_path(run_dir, tool);
  fd_ = FileDescriptor(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd_.valid()) throw ToolError(system_message("cannot open", path));
  if (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
    throw ToolError("another " + std::string(tool) + " is running (" + path + ")");
  }
  std::string text = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd_.get(), 0) != 0 ||
      ::pwrite(fd_.get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    throw ToolError(system_message("cannot write", path));
  }
}

bool stop_instance(const std::string& run_dir, std::string_view tool, int grace_ms) {
  std::string path = pid_path(run_dir, tool);
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid() || lock_is_free(fd.get())) return false;
  int pid = read_pid(fd.get());
  if (pid <= 0) return false;
  FileDescriptor pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd.valid()) {
    if (errno == ESRCH) return true;  // ended meanwhile
    throw ToolError(system_message("cannot reach process " + std::to_string(pid) + " of", path));
  }
  // The pid was read while the lock was held; if the lock is still held now, pidfd refers to
  // its holder and not to a later process that was given the same number.
  if (lock_is_free(fd.get())) return true;
  ::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGTERM, nullptr, 0);
  if (!wait_for_end(pidfd.get(), grace_ms)) {
    ::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0);
    wait_for_end(pidfd.get(), -1);
  }
  return true;
}

void start_in_background(const BackgroundJob& job) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw ToolError("cannot create a pipe");
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) throw ToolError("cannot start the background process");
  if (pid == 0) {
    ::close(report[0]);
    ::setsid();
    try {
      job.open();
    } catch (const std::exception& error) {
      write_report(report[1], std::string("E") + error.what());
      ::_exit(1);
    }
    int null_fd = ::open("/dev/null", O_RDWR);
    for (int stream = 0; stream < 3; ++stream) ::dup2(null_fd, stream);
    if (null_fd > 2) ::close(null_fd);
    write_report(report[1], "K");
    ::close(report[1]);
    int status = 1;
    try {
      status = job.run();
    } catch (...) {
      status = 1;
    }
    ::_exit(status);
  }
  ::close(report[1]);
  std::string message;
  char buffer[512];
  for (;;) {
    ssize_t n = ::read(report[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    message.append(buffer, static_cast<size_t>(n));
  }
  ::close(report[0]);
  if (message == "K") return;
  if (!message.empty() && message[0] == 'E') throw ToolError(message.substr(1));
  throw ToolError("the background process ended without reporting");
}

}  // namespace sndtools
