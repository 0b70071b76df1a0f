// The thread of a sound device: runs one loop until told to halt, and keeps the loop's failure
// for the thread that started it, waking that one through a Wakeup.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "sound_io/wakeup.h"

namespace sndtools {

class DeviceThread {
 public:
  DeviceThread() = default;
  ~DeviceThread() { halt(); }
  DeviceThread(const DeviceThread&) = delete;
  DeviceThread& operator=(const DeviceThread&) = delete;

  // Runs body in a new thread; body loops until halting() is true and may throw, which ends
  // it: failed() turns true and wakeup is raised.
  void start(std::function<void()> body, Wakeup& wakeup);

  bool halting() const { return halting_.load(std::memory_order_relaxed); }

  // Tells the loop to end and waits until it has (at most one device period).
  void halt();

  bool failed() const { return failed_.load(); }
  const std::string& error() const { return error_; }  // once failed()

 private:
  std::thread thread_;
  std::atomic<bool> halting_{false};
  std::atomic<bool> failed_{false};
  std::string error_;  // written by the thread before failed_ is set
};

}  // namespace sndtools
