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
  ~ExchangeWait() override;
  ExchangeWait(const ExchangeWait&) = delete;
  ExchangeWait& operator=(const ExchangeWait&) = delete;

  void wait() override;

 private:
  const Console& console_;
  protocol::DirectoryWatch watch_;
  bool watching_ = false;  // some directory is watched
  int timeoutMs_;
};

}  // namespace tarvo::platform
