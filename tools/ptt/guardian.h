// A process that unkeys the transmitter once the tool that keyed it has gone, however it went
// (also after SIGKILL, which no handler in the tool can see), or has stalled.
//
// The guardian is forked at key time and waits on one end of a socket pair whose other end only
// the tool holds (close-on-exec, so programs the tool starts do not hold it). When the tool dies
// the kernel closes the tool's end, the guardian reads end-of-file, unkeys and exits. As a second
// line, the guardian asks for a signal when the thread that forked it dies (PR_SET_PDEATHSIG),
// which still arrives when a child forked by the tool has inherited the tool's end; it then
// unkeys if its parent process is really gone. When the tool unkeys by itself it dismisses the
// guardian (SIGKILL, then waits for it), so that the guardian cannot unkey behind its back.
//
// While keyed, the tool beats: one byte on the socket now and then. When none has come for the
// silence limit (the tool was stopped with SIGSTOP, or hangs), the guardian unkeys and exits
// too; the tool learns it from its next beat and may key again with a fresh guardian.
//
// The death signal follows the forking thread, not the process: when that thread ends while the
// tool goes on, the guardian passes to another of the tool's threads and is signalled again when
// that one ends. It tells the two apart by asking whether its parent process is still the tool,
// so the tool may key from any thread (one at a time).
#pragma once

#include <chrono>

#include "ptt/keyer.h"

namespace sndtools {

class Guardian {
 public:
  Guardian() = default;  // guards nothing
  // Forks a guardian that calls keyer.unkey_in_guardian() once the calling process has died,
  // or once silence_limit (> 0) has passed since the start or the last beat(). The guardian
  // keeps keyer.descriptors() open and closes everything else it inherited. Throws ToolError
  // when the socket pair or the process cannot be made.
  static Guardian start(Keyer& keyer, std::chrono::milliseconds silence_limit);

  Guardian(Guardian&& other) noexcept;
  Guardian& operator=(Guardian&& other) noexcept;  // dismisses the guardian it held
  Guardian(const Guardian&) = delete;
  Guardian& operator=(const Guardian&) = delete;
  ~Guardian() { dismiss(); }

  // Stops the guardian without letting it unkey, and waits for it to end.
  void dismiss() noexcept;

  // Tells the guardian the tool goes on; never blocks. Returns false once the guardian has
  // ended, which, while the tool lives, it does only after unkeying for want of beats (or when
  // killed from outside); it is then reaped and inactive.
  bool beat() noexcept;

  bool active() const { return pid_ > 0; }

 private:
  Guardian(int pid, int socket_fd) : pid_(pid), socket_fd_(socket_fd) {}
  int pid_ = -1;
  int socket_fd_ = -1;  // the tool's end of the socket pair
};

}  // namespace sndtools
