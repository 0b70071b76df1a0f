// A keying program for the push-to-talk tests: opens SNDTOOLS_PTT's setting from its argument,
// then takes commands on standard input and answers each with one line, as the playback tool
// would use the module. While keyed it gives the heartbeat as it waits, and says so when the
// guardian has unkeyed for want of one (after SIGSTOP). A stop signal or the end of input unkeys
// through release(), the tool's shutdown path; SIGKILL leaves the unkeying to the guardian.
//
//   ptt_driver SETTING      then lines: key | unkey | fork | thread-key
//   answers: "ready", "keyed", "unkeyed", "forked PID", "error MESSAGE",
//            at the end "released" or "released MESSAGE";
//   unasked: "unkeyed by the guardian"
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "base/tool_error.h"
#include "ptt/ptt.h"
#include "sound_io/wakeup.h"

namespace {

void answer(const std::string& line) {
  std::string text = line + "\n";
  [[maybe_unused]] ssize_t n = ::write(1, text.data(), text.size());
}

std::string run(sndtools::PushToTalk& ptt, const std::string& command) {
  if (command == "key") {
    ptt.key();
    return "keyed";
  }
  if (command == "unkey") {
    ptt.unkey();
    return "unkeyed";
  }
  if (command == "thread-key") {
    // Keyed from a thread that ends at once: the guardian gets its death signal now.
    std::thread keyer([&ptt] { ptt.key(); });
    keyer.join();
    return "keyed";
  }
  if (command == "fork") {
    // A child that inherits everything, the tool's end of the guardian's socket among it, and
    // outlives us.
    pid_t child = ::fork();
    if (child == 0) {
      for (;;) ::pause();
    }
    return "forked " + std::to_string(child);
  }
  return "error unknown command " + command;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ptt_driver SETTING\n");
    return 2;
  }
  sndtools::StopSignals signals;
  std::unique_ptr<sndtools::PushToTalk> ptt;
  try {
    ptt = sndtools::PushToTalk::from_setting(argv[1]);
  } catch (const sndtools::ToolError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return error.exit_status();
  }
  if (!ptt) {
    std::fprintf(stderr, "no push-to-talk\n");
    return 2;
  }
  answer("ready");
  std::string pending;
  for (;;) {
    int wait_ms =
        ptt->keyed() ? static_cast<int>(sndtools::PushToTalk::kHeartbeatInterval.count()) : -1;
    unsigned ready = sndtools::wait_readable({0, signals.fd()}, wait_ms);
    if (!ptt->heartbeat()) answer("unkeyed by the guardian");
    if (ready & 2u) break;
    if ((ready & 1u) == 0) continue;
    char buffer[256];
    ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      std::string command = pending.substr(0, end);
      pending.erase(0, end + 1);
      try {
        answer(run(*ptt, command));
      } catch (const sndtools::ToolError& error) {
        answer(std::string("error ") + error.what());
      }
    }
  }
  std::string problem = ptt->release();
  answer(problem.empty() ? "released" : "released " + problem);
  return 0;
}
