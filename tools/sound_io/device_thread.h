// The thread of a sound device: runs one loop until told to halt, and keeps the loop's failure
// for the thread that started it, waking that one through a wake-up of its own.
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
  // Halts the loop, should it still run, before the wake-up it raises goes.
  ~DeviceThread() { halt(); }
  DeviceThread(const DeviceThread&) = delete;
  DeviceThread& operator=(const DeviceThread&) = delete;

  // Runs body in a new thread; body loops until halting() is true and may throw, which ends
  // it: failed() turns true and failure_fd() turns readable.
  void start(std::function<void()> body);

  bool halting() const { return halting_.load(std::memory_order_relaxed); }

  // Tells the loop to end and waits until it has (at most one device period).
  void halt();

  bool failed() const { return failed_.load(); }
  const std::string& error() const { return error_; }  // once failed()
  // Readable once the loop has failed.
  int failure_fd() const { return failure_.fd(); }

 private:
  std::thread thread_;
  // Apart, as they go opposite ways: halting_ from the starting thread to the loop, failed_
  // back (with error_, written before it is set).
  std::atomic<bool> halting_{false};
  std::atomic<bool> failed_{false};
  std::string error_;
  Wakeup failure_;
};

}  // namespace sndtools
