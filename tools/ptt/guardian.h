// A process that unkeys the transmitter once the tool that keyed it has gone, however it went:
// also after SIGKILL, which no handler in the tool can see.
//
// The guardian is forked at key time and blocks on the read end of a pipe whose write end only
// the tool holds (close-on-exec, so programs the tool starts do not hold it). When the tool dies
// the kernel closes the write end, the guardian reads end-of-file, unkeys and exits. As a second
// line, the guardian asks for a signal when the thread that forked it dies (PR_SET_PDEATHSIG),
// which still arrives when a child forked by the tool has inherited the write end; it then
// unkeys if its parent process is really gone. When the tool unkeys by itself it dismisses the
// guardian (SIGKILL, then waits for it), so the guardian never acts while the tool lives.
//
// The death signal follows the forking thread, not the process: when that thread ends while the
// tool goes on, the guardian passes to another of the tool's threads and is signalled again when
// that one ends. It tells the two apart by asking whether its parent process is still the tool,
// so the tool may key from any thread (one at a time).
#pragma once

#include "ptt/keyer.h"

namespace sndtools {

class Guardian {
 public:
  Guardian() = default;  // guards nothing
  // Forks a guardian that calls keyer.unkey_in_guardian() once the calling process has died.
  // The guardian keeps keyer.descriptors() open and closes everything else it inherited.
  // Throws ToolError when the pipe or the process cannot be made.
  static Guardian start(Keyer& keyer);

  Guardian(Guardian&& other) noexcept;
  Guardian& operator=(Guardian&& other) noexcept;  // dismisses the guardian it held
  Guardian(const Guardian&) = delete;
  Guardian& operator=(const Guardian&) = delete;
  ~Guardian() { dismiss(); }

  // Stops the guardian without letting it unkey, and waits for it to end.
  void dismiss() noexcept;

  bool active() const { return pid_ > 0; }

 private:
  Guardian(int pid, int write_fd) : pid_(pid), write_fd_(write_fd) {}
  int pid_ = -1;
  int write_fd_ = -1;
};

}  // namespace sndtools
