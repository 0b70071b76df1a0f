// The reopening device: the failure caught on the device thread, a new device every second.
#include "sound_io/reopening_device.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/tool_error.h"

namespace sndtools {
namespace {

constexpr int kSliceMs = 50;  // how soon a wait for the device notices the end of the thread

}  // namespace

ReopeningDevice::ReopeningDevice(std::string name, Direction direction, int rate,
                                 std::function<bool()> halting, Wakeup& notify)
    : name_(std::move(name)),
      direction_(direction),
      rate_(rate),
      halting_(std::move(halting)),
      notify_(notify),
      device_(open_pcm_device(name_, direction_, rate_)) {
  period_ = device_->period_frames();
  piece_ = device_->piece_frames();
  reopen_name_ = device_->reopen_name();
  moved_unseen_ = device_->moved_unseen();
}

void ReopeningDevice::read_period(float* out) {
  while (device_) {
    try {
      device_->read_period(out);
      came_back(period_);
      return;
    } catch (const ToolError& error) {
      if (!reopen(error.what())) break;
    }
  }
  std::fill(out, out + period_, 0.0f);  // the thread is ending: a period of silence
}

void ReopeningDevice::write_frames(const float* in, size_t frames) {
  while (device_) {
    try {
      device_->write_frames(in, frames);
      came_back(frames);
      return;
    } catch (const ToolError& error) {
      if (!reopen(error.what())) return;
    }
  }
}

void ReopeningDevice::wait_for_room(size_t frames) {
  if (!device_) return;
  try {
    device_->wait_for_room(frames);
  } catch (const ToolError&) {
  }
}

void ReopeningDevice::came_back(size_t frames) {
  if (!away_) return;
  // Back once it has worked for a second: a device that fails again at once is the same loss.
  frames_since_reopen_ += frames;
  if (frames_since_reopen_ < static_cast<size_t>(rate_)) return;
  away_ = false;
  {
    std::lock_guard<std::mutex> hold(events_lock_);
    ++events_.returns;
  }
  notify_.raise();
}

bool ReopeningDevice::reopen(const std::string& reason) {
  {
    // The main thread reads the device's counts and description under this lock.
    std::lock_guard<std::mutex> hold(events_lock_);
    old_xruns_ += device_->xruns();
    device_.reset();
    events_.open = false;
    // A device that opens again but fails at once is the same loss, told once.
    if (!away_) {
      ++events_.losses;
      events_.reason = reason;
    }
  }
  notify_.raise();
  away_ = true;
  for (;;) {
    for (int waited = 0; waited < kRetryMs; waited += kSliceMs) {
      if (halting_()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
    }
    try {
      std::unique_ptr<PcmDevice> device = open_pcm_device(reopen_name_, direction_, rate_);
      // The device thread's buffers hold one period of the first device: a device that now
      // grants another period counts as not back yet.
      if (device->period_frames() != period_) continue;
      {
        std::lock_guard<std::mutex> hold(events_lock_);
        device_ = std::move(device);
        events_.open = true;
      }
      notify_.raise();
      frames_since_reopen_ = 0;
      return true;  // back once it has worked for a second
    } catch (const ToolError&) {
      continue;
    }
  }
}

void ReopeningDevice::stop() {
  if (device_) device_->stop();
}

unsigned ReopeningDevice::xruns() const {
  std::lock_guard<std::mutex> hold(events_lock_);
  return old_xruns_ + (device_ ? device_->xruns() : 0);
}

std::string ReopeningDevice::description() const {
  std::lock_guard<std::mutex> hold(events_lock_);
  return device_ ? device_->description() : name_ + ": away";
}

ReopeningDevice::Events ReopeningDevice::events() const {
  std::lock_guard<std::mutex> hold(events_lock_);
  return events_;
}

}  // namespace sndtools
