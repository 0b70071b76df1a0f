// A sound device through ALSA: one channel at the base rate, periods of about 20 ms, blocking
// reads and writes of one period for the device thread, overruns and underruns counted.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sound_io/pcm_device.h"

struct _snd_pcm;

namespace sndtools {

class AlsaPcm : public PcmDevice {
 public:
  // name: an ALSA PCM name ("default", "plughw:CARD=CODEC,DEV=0"); rate: base rate in Hz.
  // Opens and configures the device. Throws ToolError.
  AlsaPcm(const std::string& name, Direction direction, int rate);
  ~AlsaPcm() override;
  AlsaPcm(const AlsaPcm&) = delete;
  AlsaPcm& operator=(const AlsaPcm&) = delete;

  size_t period_frames() const override { return period_; }
  void read_period(float* out) override;
  void write_frames(const float* in, size_t frames) override;
  void stop() override;
  unsigned xruns() const override { return xruns_.load(std::memory_order_relaxed); }

  // "NAME: RATE Hz, N channel(s), period P frames, buffer B frames".
  std::string description() const override { return description_; }
  std::string reopen_name() const override { return name_; }
  // A sound server's ALSA plugin anywhere in the device's chain.
  bool moved_unseen() const override { return served_; }

 private:
  void recover(int error, const char* what);

  std::string name_;
  _snd_pcm* pcm_ = nullptr;
  Direction direction_;
  unsigned channels_ = 1;
  size_t period_ = 0;
  std::vector<int16_t> buffer_;  // one period, interleaved
  std::atomic<unsigned> xruns_{0};
  std::string description_;
  bool served_ = false;
};

// The ALSA PCM devices that can capture (or play back).
std::vector<SoundDevice> list_alsa_devices(PcmDevice::Direction direction);

}  // namespace sndtools
