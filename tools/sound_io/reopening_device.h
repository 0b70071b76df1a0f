// A sound device that outlives its device: when the device fails for good (the sound server
// restarted, a USB device pulled out), its reads give silence and its writes are dropped while
// the device is opened again every second, until it is back; then the stream goes on.
//
// The device thread calls read_period or write_frames as ever and is held in them, a second
// at a time, while the device is away; the main thread learns of each loss and return from
// events() and the Wakeup it is given, and logs them.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "sound_io/pcm_device.h"
#include "sound_io/wakeup.h"

namespace sndtools {

class ReopeningDevice : public PcmDevice {
 public:
  // Opens the device (a device missing at the start is refused: throws ToolError). halting
  // tells, from the device thread, that the thread is to end, which ends a wait for the device
  // within 50 ms; notify is raised on each loss and return.
  ReopeningDevice(std::string name, Direction direction, int rate, std::function<bool()> halting,
                  Wakeup& notify);

  size_t period_frames() const override { return period_; }
  // The first device's; a device opened again with other requests is still written this much at
  // a time.
  size_t piece_frames() const override { return piece_; }
  void read_period(float* out) override;
  void write_frames(const float* in, size_t frames) override;
  // A failure here is met again by the write that follows, which opens the device again.
  void wait_for_room(size_t frames) override;
  void stop() override;
  unsigned xruns() const override;
  std::string description() const override;
  std::string reopen_name() const override { return reopen_name_; }
  // The first device's: the same name opens the same kind of device again.
  bool moved_unseen() const override { return moved_unseen_; }

  // A loss or a return, for the main thread's log.
  struct Events {
    unsigned losses = 0;   // times the device failed (a failing reopen is the same loss)
    unsigned returns = 0;  // times it worked again for a second
    // A device is open now: false from a failure until a device opens again, which may then
    // fail again at once (told to notify each time, for a transmitter to follow).
    bool open = true;
    std::string reason;  // why it failed last
  };
  Events events() const;

  // How long the device thread waits between two attempts to open the device again.
  static constexpr int kRetryMs = 1000;

 private:
  // Called on the device thread with the failure: waits until the device opens again (true)
  // or the thread is to end (false).
  bool reopen(const std::string& reason);
  // Called on the device thread after frames went through: a device away is back once it
  // has worked for a second.
  void came_back(size_t frames);

  const std::string name_;
  const Direction direction_;
  const int rate_;
  std::function<bool()> halting_;
  Wakeup& notify_;
  size_t period_ = 0;
  size_t piece_ = 0;
  bool moved_unseen_ = false;
  std::string reopen_name_;  // the same device, even where name_ leaves the choice to a server
  bool away_ = false;        // the device thread's: lost and not back yet
  size_t frames_since_reopen_ = 0;
  // The device thread uses device_ without the lock, as only it replaces it; it takes the lock
  // to replace it (on a loss or return, never per period), and the main thread to read it.
  mutable std::mutex events_lock_;
  std::unique_ptr<PcmDevice> device_;
  unsigned old_xruns_ = 0;  // of the devices closed before this one
  Events events_;
};

}  // namespace sndtools
