// Instance control over POSIX: pid file locks (flock), the program behind a pid (/proc), pidfd
// signalling and waiting, the mark of a file source that is through, fork with a report pipe.
#include "daemon/instance.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "base/tool_error.h"
#include "protocol/directory_watch.h"
#include "protocol/exchange_lock.h"
#include "protocol/tool_settings.h"
#include "sound_io/wakeup.h"

namespace sndtools {
namespace {

std::string pid_name(std::string_view tool) {
  return std::string(tool) + ".pid";
}

std::string through_name(std::string_view tool) {
  return std::string(tool) + ".through";
}

std::string exchange_name(std::string_view tool) {
  return std::string(tool) + ".exchange";
}

// The absolute path of directory, links resolved; directory itself when it cannot be had.
std::string absolute_path(const std::string& directory) {
  char* resolved = ::realpath(directory.c_str(), nullptr);
  if (resolved == nullptr) return directory;
  std::string path(resolved);
  std::free(resolved);
  return path;
}

bool same_directory(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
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

// The target of a symbolic link such as /proc/PID/exe; empty when it cannot be read.
std::string link_target(const std::string& path) {
  char target[4096];
  ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  if (n <= 0 || static_cast<size_t>(n) == sizeof target) return "";
  return std::string(target, static_cast<size_t>(n));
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

// A copy of standard error above the standard streams, unless it is missing, a pipe or a socket.
FileDescriptor keep_error_stream() {
  struct stat info {};
  if (::fstat(STDERR_FILENO, &info) != 0 || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
    return FileDescriptor();
  }
  return FileDescriptor(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
}

}  // namespace

unsigned current_user_id() {
  return static_cast<unsigned>(::getuid());
}

int parent_process() {
  return static_cast<int>(::getppid());
}

InstanceLock::InstanceLock(const RunDirectory& run_dir, std::string_view tool) {
  std::string path = run_dir.path_of(pid_name(tool));
  fd_ = run_dir.open_own_file(pid_name(tool), RunDirectory::Access::ReadWrite);
  if (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
    throw ToolError("another " + std::string(tool) + " is running (" + path + ")");
  }
  std::string text = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd_.get(), 0) != 0 ||
      ::pwrite(fd_.get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    throw ToolError(system_message("cannot write", path));
  }
}

bool runs_this_program(int pid) {
  std::string exe = "/proc/" + std::to_string(pid) + "/exe";
  struct stat own {};
  struct stat other {};
  if (::stat("/proc/self/exe", &own) != 0 || ::stat(exe.c_str(), &other) != 0) return false;
  if (own.st_dev == other.st_dev && own.st_ino == other.st_ino) return true;
  // An executable that has been replaced keeps running from its old, now nameless file, and
  // the kernel names it by its old path with " (deleted)" after it.
  std::string own_path = link_target("/proc/self/exe");
  return other.st_nlink == 0 && !own_path.empty() && link_target(exe) == own_path + " (deleted)";
}

namespace {

// The running instance that holds the tool's pid file: a pidfd of it, and its pid. nullopt when
// none runs: a pid file that is not the user's own regular file, is not locked, or names a
// process that has ended or runs another program.
struct Instance {
  FileDescriptor pidfd;
  int pid = 0;
};

std::optional<Instance> find_instance(const RunDirectory& run_dir, std::string_view tool) {
  std::optional<FileDescriptor> fd = run_dir.open_trusted_file(pid_name(tool));
  if (!fd || lock_is_free(fd->get())) return std::nullopt;
  int pid = read_pid(fd->get());
  if (pid <= 0 || pid == ::getpid()) return std::nullopt;
  // The pidfd holds on to the process the number names now. Once the checks below have passed
  // it still runs, so they were about that process and not about a later one given the same
  // number; from then on the signals reach it and nothing else.
  FileDescriptor pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd.valid()) {
    // Gone (a stale pid file), or a number no instance can have, such as a thread's.
    if (errno == ESRCH || errno == EINVAL) return std::nullopt;
    throw ToolError(system_message("cannot reach process " + std::to_string(pid) + " of",
                                   run_dir.path_of(pid_name(tool))));
  }
  if (!runs_this_program(pid) || wait_for_end(pidfd.get(), 0)) return std::nullopt;
  // The pid was read while the lock was held; still held now, the instance that wrote it has
  // not ended in between.
  if (lock_is_free(fd->get())) return std::nullopt;
  return Instance{std::move(pidfd), pid};
}

// The exchange directory the running instance recorded; nullopt when none runs or it recorded
// none.
std::optional<std::string> instance_exchange(const RunDirectory& run_dir, std::string_view tool) {
  if (!find_instance(run_dir, tool)) return std::nullopt;
  std::optional<FileDescriptor> fd = run_dir.open_trusted_file(exchange_name(tool));
  if (!fd) return std::nullopt;
  char text[4097] = {};
  const ssize_t n = ::pread(fd->get(), text, sizeof text - 1, 0);
  if (n <= 1 || text[n - 1] != '\n') return std::nullopt;
  return std::string(text, static_cast<size_t>(n - 1));
}

// Whether the tool's mark names process pid.
bool marked_through(const RunDirectory& run_dir, std::string_view tool, int pid) {
  std::optional<FileDescriptor> fd = run_dir.open_trusted_file(through_name(tool));
  return fd && read_pid(fd->get()) == pid;
}

}  // namespace

bool stop_instance(const RunDirectory& run_dir, std::string_view tool, int grace_ms) {
  std::optional<Instance> instance = find_instance(run_dir, tool);
  if (!instance) return false;
  const int pidfd = instance->pidfd.get();
  ::syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0);
  if (!wait_for_end(pidfd, grace_ms)) {
    ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
    wait_for_end(pidfd, -1);
  }
  return true;
}

void record_exchange(const RunDirectory& run_dir, std::string_view tool,
                     const std::string& directory) {
  run_dir.replace_file(exchange_name(tool), absolute_path(directory) + "\n");
}

void refuse_other_station(const RunDirectory& run_dir, std::string_view tool,
                          const std::string& directory) {
  const std::optional<std::string> other = instance_exchange(run_dir, tool);
  if (!other || same_directory(*other, directory)) return;
  const int holder = protocol::exchange_lock_holder(*other);
  if (holder <= 0) return;
  const std::string program = protocol::program_name(holder);
  throw ToolError("the running " + std::string(tool) + " serves the station in " +
                  protocol::printable(*other) + " (" + (program.empty() ? "" : program + ", ") +
                  "process " + std::to_string(holder) +
                  "): one station per run directory; give this one its own with " +
                  std::string(protocol::variable_name(protocol::Variable::RunDirectory)));
}

bool serves_other_station(const RunDirectory& run_dir, std::string_view tool, int caller) {
  if (!protocol::holds_flocks(caller)) return false;
  const std::optional<std::string> exchange = instance_exchange(run_dir, tool);
  if (!exchange) return false;
  const int holder = protocol::exchange_lock_holder(*exchange);
  return holder > 0 && holder != caller;
}

void mark_through(const RunDirectory& run_dir, std::string_view tool) {
  run_dir.replace_file(through_name(tool), std::to_string(::getpid()) + "\n");
}

void clear_through(const RunDirectory& run_dir, std::string_view tool) {
  const int error = run_dir.remove_entry(through_name(tool));
  if (error != 0 && error != ENOENT) {
    throw ToolError(system_message("cannot delete", run_dir.path_of(through_name(tool)), error));
  }
}

PassEnd wait_for_pass_end(const RunDirectory& run_dir, std::string_view tool) {
  // Watched before the first look, so a mark that comes between the look and the wait wakes it.
  protocol::DirectoryWatch watch;
  if (const int error =
          watch.add(run_dir.path_of(through_name(tool)), protocol::DirectoryWatch::kAppear)) {
    throw ToolError(system_message("cannot watch", run_dir.path(), error));
  }
  std::optional<Instance> instance = find_instance(run_dir, tool);
  if (!instance) return PassEnd::NoInstance;
  for (;;) {
    if (marked_through(run_dir, tool, instance->pid)) return PassEnd::Through;
    if (wait_for_end(instance->pidfd.get(), 0)) {
      // It may have left the mark just before it ended.
      return marked_through(run_dir, tool, instance->pid) ? PassEnd::Through : PassEnd::Ended;
    }
    wait_readable({instance->pidfd.get(), watch.fd()});
    watch.drain();
  }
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
    FileDescriptor error_stream = keep_error_stream();
    int null_fd = ::open("/dev/null", O_RDWR);
    for (int stream = 0; stream < 3; ++stream) ::dup2(null_fd, stream);
    if (null_fd > 2) ::close(null_fd);
    write_report(report[1], "K");
    ::close(report[1]);
    int status = 1;
    try {
      status = job.run(error_stream.get());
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
