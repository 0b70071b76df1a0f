// The thread of a sound device: start, halt and the failure it leaves.
#include "sound_io/device_thread.h"

#include <exception>

namespace sndtools {

void DeviceThread::start(std::function<void()> body) {
  thread_ = std::thread([this, body = std::move(body)] {
    try {
      body();
    } catch (const std::exception& error) {
      error_ = error.what();
      failed_.store(true);
      failure_.raise();
    }
  });
}

void DeviceThread::halt() {
  halting_.store(true);
  if (thread_.joinable()) thread_.join();
}

}  // namespace sndtools
