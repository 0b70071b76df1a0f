// The guardian process: forked at key time, it waits for its tool to end or to stop beating,
// and then unkeys.
// Between fork and exit the child only makes system calls and the keyer's unkey, so that it
// does not depend on locks other threads of the tool might have held at the fork.
#include "ptt/guardian.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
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

// Time left until limit has passed since since, as ppoll takes it; zero once it has.
struct timespec time_left(std::chrono::steady_clock::time_point since,
                          std::chrono::milliseconds limit) {
  auto left = since + limit - std::chrono::steady_clock::now();
  int64_t ns = std::max<int64_t>(0, std::chrono::nanoseconds(left).count());
  struct timespec result {};
  result.tv_sec = static_cast<time_t>(ns / 1000000000);
  result.tv_nsec = static_cast<decltype(result.tv_nsec)>(ns % 1000000000);
  return result;
}

[[noreturn]] void guard(Keyer& keyer, int tool_fd, pid_t parent, const std::vector<int>& keep,
                        std::chrono::milliseconds silence_limit) {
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
  struct pollfd tool_end {
    tool_fd, POLLIN, 0
  };
  auto last_beat = std::chrono::steady_clock::now();
  while (::getppid() == parent) {
    struct timespec left = time_left(last_beat, silence_limit);
    if (left.tv_sec == 0 && left.tv_nsec == 0) break;  // no beat for the limit: the tool stalled
    // Woken by the death signal (or another), or with the time up: the loop checks again.
    if (::ppoll(&tool_end, 1, &left, &while_waiting) <= 0) continue;
    char beats[64];
    ssize_t n = ::read(tool_end.fd, beats, sizeof beats);
    if (n == 0) break;  // end of file: the tool is gone
    if (n > 0) last_beat = std::chrono::steady_clock::now();
    // A broken socket leaves the death signal and the silence limit.
    if (n < 0 && errno != EINTR && errno != EAGAIN) tool_end.fd = -1;
  }
  keyer.unkey_in_guardian();
  ::_exit(0);
}

}  // namespace

Guardian Guardian::start(Keyer& keyer, std::chrono::milliseconds silence_limit) {
  std::vector<int> keep = keyer.descriptors();
  std::erase_if(keep, [](int fd) { return fd < 0; });
  // A socket pair rather than a pipe: a beat sent after the guardian has gone fails with EPIPE
  // instead of raising SIGPIPE.
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    const char* reason = std::strerror(errno);
    throw ToolError(std::string("push-to-talk: cannot make the guardian's socket pair: ") + reason);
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
  if (pid == 0) guard(keyer, ends[0], parent, keep, silence_limit);
  ::close(ends[0]);
  return Guardian(pid, ends[1]);
}

Guardian::Guardian(Guardian&& other) noexcept : pid_(other.pid_), socket_fd_(other.socket_fd_) {
  other.pid_ = -1;
  other.socket_fd_ = -1;
}

Guardian& Guardian::operator=(Guardian&& other) noexcept {
  if (this != &other) {
    dismiss();
    pid_ = other.pid_;
    socket_fd_ = other.socket_fd_;
    other.pid_ = -1;
    other.socket_fd_ = -1;
  }
  return *this;
}

bool Guardian::beat() noexcept {
  if (pid_ <= 0) return false;
  pid_t ended = ::waitpid(pid_, nullptr, WNOHANG);
  if (ended == pid_ || (ended < 0 && errno == ECHILD)) {
    pid_ = -1;
    ::close(socket_fd_);
    socket_fd_ = -1;
    return false;
  }
  // A full socket already holds beats the guardian has yet to read: nothing is lost.
  char beat = 0;
  [[maybe_unused]] ssize_t sent = ::send(socket_fd_, &beat, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
  return true;
}

void Guardian::dismiss() noexcept {
  // Killed and reaped before the tool's end closes: a guardian that saw end of file now would
  // unkey behind the tool's back, perhaps after the tool has keyed again.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  if (socket_fd_ >= 0) ::close(socket_fd_);
  socket_fd_ = -1;
}

}  // namespace sndtools
