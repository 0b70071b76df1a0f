// The intake's wait: poll on the exchange's directory watch and on the
// keyboard, with a timeout behind them.
#include "platform/exchange_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/signals.h"

namespace tarvo::platform {

namespace {

// Files appearing or leaving, and the directory itself going away.
constexpr unsigned kEitherChange =
    protocol::DirectoryWatch::kAppear | protocol::DirectoryWatch::kVanish;

}  // namespace

ExchangeWait::ExchangeWait(const std::vector<std::string>& files, const Console& console,
                           int timeoutMs, int watchedTimeoutMs)
    : ExchangeWait(
          [&files] {
            std::vector<Watched> watched;
            for (const std::string& file : files) watched.push_back({file, kEitherChange});
            return watched;
          }(),
          console, timeoutMs, watchedTimeoutMs) {}

ExchangeWait::ExchangeWait(const std::string& inputFile, const std::string& outputFile,
                           const Console& console, int timeoutMs, int watchedTimeoutMs)
    : ExchangeWait(std::vector<Watched>{{inputFile, protocol::DirectoryWatch::kArrive},
                                        {outputFile, protocol::DirectoryWatch::kVanish}},
                   console, timeoutMs, watchedTimeoutMs) {
  inputFile_ = inputFile;
  outputFile_ = outputFile;
}

ExchangeWait::ExchangeWait(const std::vector<Watched>& files, const Console& console, int timeoutMs,
                           int watchedTimeoutMs)
    : console_(console),
      unwatchedTimeoutMs_(std::max(timeoutMs, 0)),
      timeoutMs_(unwatchedTimeoutMs_) {
  size_t watched = 0;
  // A directory that cannot be watched, or no inotify at all, is left to the
  // timeout.
  for (const Watched& file : files) {
    if (watch_.add(file.file, file.changes) == 0) ++watched;
  }
  watching_ = watched > 0;
  if (watched == files.size() && watchedTimeoutMs >= 0) timeoutMs_ = watchedTimeoutMs;
}

ExchangeWait::~ExchangeWait() = default;

void ExchangeWait::watchOutput(bool watched) {
  if (outputFile_.empty() || watched == outputWatched_) return;
  outputWatched_ = watched;
  // A watch that cannot be changed stays as it was: at worst it wakes the wait for nothing.
  watch_.set_active(outputFile_, watched);
}

void ExchangeWait::wait() {
  pollfd sources[3];
  nfds_t count = 0;
  if (watching_) sources[count++] = {watch_.fd(), POLLIN, 0};
  const int keyboard = console_.keyboardDescriptor();
  if (keyboard >= 0) sources[count++] = {keyboard, POLLIN, 0};
  // A signal wakes the wait at once; the caller's next step acts on it.
  const int signals = signalDescriptor();
  if (signals >= 0) sources[count++] = {signals, POLLIN, 0};

  // Events of other names in the directories (the staging files coming and
  // going, as each file is written) are drained and waited past: they would
  // only wake the intake to look again at nothing new. Left unread, events
  // would make every later wait return at once.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
  int timeout = timeoutMs_;
  for (;;) {
    const int ready = ::poll(sources, count, timeout);
    if (ready == 0) noticeMissedArrival();
    if (ready <= 0) return;  // timeout, or a signal to act on
    if (!watching_) return;
    for (nfds_t k = 1; k < count; ++k)
      if (sources[k].revents != 0) return;  // a key or a signal
    if (watch_.drain()) return;
    for (nfds_t k = 0; k < count; ++k) sources[k].revents = 0;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    timeout = static_cast<int>(left.count());
  }
}

void ExchangeWait::noticeMissedArrival() {
  // The intake waits only while the input file is missing, so an input file there at the
  // timeout with no event waiting came during the wait by a way the watch does not report (a
  // hard link, the publish's fallback where the file system has no rename that refuses to
  // replace): from now on the wait paces itself as if unwatched.
  if (inputFile_.empty() || !watching_ || timeoutMs_ <= unwatchedTimeoutMs_) return;
  if (::faccessat(AT_FDCWD, inputFile_.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (watch_.events_waiting()) return;
  timeoutMs_ = unwatchedTimeoutMs_;
}

}  // namespace tarvo::platform
