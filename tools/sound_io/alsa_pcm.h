// A sound device through ALSA: one channel at the base rate, periods of about 20 ms, blocking
// reads and writes of one period for the device thread, overruns and underruns counted.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct _snd_pcm;

namespace sndtools {

class AlsaPcm {
 public:
  enum class Direction { Capture, Playback };

  // name: an ALSA PCM name ("default", "plughw:CARD=CODEC,DEV=0"); rate: base rate in Hz.
  // Opens and configures the device. Throws ToolError.
  AlsaPcm(const std::string& name, Direction direction, int rate);
  ~AlsaPcm();
  AlsaPcm(const AlsaPcm&) = delete;
  AlsaPcm& operator=(const AlsaPcm&) = delete;

  size_t period_frames() const { return period_; }

  // Capture: blocks until one period has arrived and writes it to out (full scale +-1).
  // Recovers from overruns, counting them. Does not allocate. Throws ToolError when the
  // device fails for good.
  void read_period(float* out);

  // Playback: writes one period (full scale +-1), blocking while the device's buffer is full.
  // Recovers from underruns, counting them. Does not allocate. Throws ToolError.
  void write_period(const float* in);

  // Stops at once, dropping what is buffered.
  void stop();

  // Overruns (capture) or underruns (playback) so far; safe to read from another thread.
  unsigned xruns() const { return xruns_.load(std::memory_order_relaxed); }

  // "NAME: RATE Hz, N channel(s), period P frames, buffer B frames".
  std::string description() const { return description_; }

 private:
  void recover(int error, const char* what);

  _snd_pcm* pcm_ = nullptr;
  Direction direction_;
  unsigned channels_ = 1;
  size_t period_ = 0;
  std::vector<int16_t> buffer_;  // one period, interleaved
  std::atomic<unsigned> xruns_{0};
  std::string description_;
};

struct SoundDevice {
  std::string name;         // ALSA PCM name, as device:NAME takes it
  std::string description;  // the driver's description, one line
};

// The ALSA PCM devices that can capture (or play back).
std::vector<SoundDevice> list_sound_devices(AlsaPcm::Direction direction);

}  // namespace sndtools
