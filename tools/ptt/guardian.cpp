// The guardian process: forked at key time, it waits for its tool to end and then unkeys.
// Between fork and exit the child only makes system calls and the keyer's unkey, so that it
// does not depend on locks other threads of the tool might have held at the fork.
#include "ptt/guardian.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/tool_error.h"

namespace sndtools {
namespace {

// Sent to the guardian when the thread that forked it ends.
constexpr int kParentDeathSignal = SIGUSR1;

void wake_only(int) {}

// Closes descriptors first..last; kernels before 5.9 have no close_range, so they get a loop up
// to the descriptor limit.
void close_between(unsigned first, unsigned last) {
  if (first > last || ::close_range(first, last, 0) == 0) return;
  struct rlimit limit {};
  rlim_t end = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
  end = std::min<rlim_t>({end, rlim_t{65536}, rlim_t{last} + 1});
  for (rlim_t fd = first; fd < end; ++fd) ::close(static_cast<int>(fd));
}

// Closes every descriptor but those in keep (sorted, no repeats, none negative).
void close_all_but(const std::vector<int>& keep) {
  unsigned first = 0;
  for (int fd : keep) {
    if (static_cast<unsigned>(fd) > first) close_between(first, static_cast<unsigned>(fd) - 1);
    first = static_cast<unsigned>(fd) + 1;
  }
  close_between(first, ~0U);
}

// Points standard input, output and error at /dev/null unless they are kept, so the guardian
// holds no terminal or pipe of whoever started the tool.
void quiet_standard_streams(const std::vector<int>& keep) {
  int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd < 0) return;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fd != null_fd && !std::binary_search(keep.begin(), keep.end(), fd)) ::dup2(null_fd, fd);
  }
  if (null_fd > 2) ::close(null_fd);
}

[[noreturn]] void guard(Keyer& keyer, int read_fd, pid_t parent, const std::vector<int>& keep) {
  // The guardian leaves when its tool leaves, not on the stop signals a terminal or a process
  // group may send to both: the tool unkeys itself on those.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
    ::sigaction(number, &ignore, nullptr);
  struct sigaction wake {};
  wake.sa_handler = wake_only;
  ::sigaction(kParentDeathSignal, &wake, nullptr);
  // The death signal stays blocked except inside ppoll, so none is lost between the checks.
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, kParentDeathSignal);
  ::sigprocmask(SIG_SETMASK, &blocked, nullptr);
  ::prctl(PR_SET_PDEATHSIG, kParentDeathSignal);

  close_all_but(keep);
  quiet_standard_streams(keep);
  // Out of the tool's directory, so as not to keep it busy; failing that changes nothing else.
  [[maybe_unused]] int moved = ::chdir("/");

  sigset_t while_waiting;
  sigemptyset(&while_waiting);
  struct pollfd pipe_end {
    read_fd, POLLIN, 0
  };
  while (::getppid() == parent) {
    int ready = ::ppoll(&pipe_end, 1, nullptr, &while_waiting);
    if (ready <= 0) continue;  // the death signal (or another) woke it: check the parent again
    char byte = 0;
    ssize_t n = ::read(pipe_end.fd, &byte, 1);
    if (n == 0) break;                              // end of file: the tool is gone
    if (n < 0 && errno != EINTR) pipe_end.fd = -1;  // a broken pipe leaves the death signal
  }
  keyer.unkey_in_guardian();
  ::_exit(0);
}

}  // namespace

Guardian Guardian::start(Keyer& keyer) {
  std::vector<int> keep = keyer.descriptors();
  std::erase_if(keep, [](int fd) { return fd < 0; });
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    const char* reason = std::strerror(errno);
    throw ToolError(std::string("push-to-talk: cannot make the guardian's pipe: ") + reason);
  }
  keep.push_back(ends[0]);
  std::sort(keep.begin(), keep.end());
  keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) {
    int error = errno;
    ::close(ends[0]);
    ::close(ends[1]);
    throw ToolError(std::string("push-to-talk: cannot start the guardian: ") +
                    std::strerror(error));
  }
  if (pid == 0) guard(keyer, ends[0], parent, keep);
  ::close(ends[0]);
  return Guardian(pid, ends[1]);
}

Guardian::Guardian(Guardian&& other) noexcept : pid_(other.pid_), write_fd_(other.write_fd_) {
  other.pid_ = -1;
  other.write_fd_ = -1;
}

Guardian& Guardian::operator=(Guardian&& other) noexcept {
  if (this != &other) {
    dismiss();
    pid_ = other.pid_;
    write_fd_ = other.write_fd_;
    other.pid_ = -1;
    other.write_fd_ = -1;
  }
  return *this;
}

void Guardian::dismiss() noexcept {
  // Killed and reaped before the write end closes: a guardian that saw end of file now would
  // unkey behind the tool's back, perhaps after the tool has keyed again.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  if (write_fd_ >= 0) ::close(write_fd_);
  write_fd_ = -1;
}

}  // namespace sndtools
