// The intake's wait over the exchange's directory watch: one pass blocks until a key may be
// pending, a file appears in or leaves one of the exchange directories, or a short timeout passes.
// A directory that cannot be watched is left to the timeout.
#pragma once

#include <string>
#include <vector>

#include "platform/activity_wait.h"
#include "platform/console.h"
#include "protocol/directory_watch.h"

namespace tarvo::platform {

class ExchangeWait : public ActivityWait {
 public:
  // Watches the directories holding the given files. timeoutMs paces the
  // wait while some directory cannot be watched. While all of them are
  // watched, inotify and the keyboard wake the wait, and watchedTimeoutMs
  // (when given, else timeoutMs) is only the safety net behind them.
  ExchangeWait(const std::vector<std::string>& files, const Console& console, int timeoutMs = 5,
               int watchedTimeoutMs = -1);
  // The intake's wait proper: woken only by a file arriving under inputFile's
  // name or outputFile leaving, the two changes the intake acts on. Its own
  // deletes of the input file and publishes of the output file, and the tools'
  // staging files, are waited past. An input file that the watch did not
  // report (found at a timeout) puts the wait on timeoutMs for the rest of
  // its life.
  ExchangeWait(const std::string& inputFile, const std::string& outputFile, const Console& console,
               int timeoutMs, int watchedTimeoutMs);
  ~ExchangeWait() override;
  ExchangeWait(const ExchangeWait&) = delete;
  ExchangeWait& operator=(const ExchangeWait&) = delete;

  void wait() override;
  // Stops or resumes the output file's leaving waking the wait (the intake's wait only).
  void watchOutput(bool watched) override;

 private:
  struct Watched {
    const std::string& file;
    unsigned changes;  // protocol::DirectoryWatch::Change bits
  };
  ExchangeWait(const std::vector<Watched>& files, const Console& console, int timeoutMs,
               int watchedTimeoutMs);

  // The intake's wait: an input file found at a timeout with no event waiting.
  void noticeMissedArrival();

  const Console& console_;
  protocol::DirectoryWatch watch_;
  bool watching_ = false;   // some directory is watched
  int unwatchedTimeoutMs_;  // the pace while some directory cannot be watched
  int timeoutMs_;
  std::string inputFile_;      // the intake's wait's input file; empty for the other waits
  std::string outputFile_;     // the intake's wait's output file; empty for the other waits
  bool outputWatched_ = true;  // as the last watchOutput() asked
};

}  // namespace tarvo::platform
