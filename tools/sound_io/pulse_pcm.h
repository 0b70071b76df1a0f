// A sound device on a sound server (PulseAudio, or PipeWire's pulse server) through libpulse:
// one channel of floats at the base rate, periods of about 20 ms, the stream kept on its device.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/tool_error.h"
#include "sound_io/pcm_device.h"

struct pa_stream;

namespace sndtools {

// Names that begin with it are the sound server's devices.
constexpr std::string_view kPulsePrefix = "pulse:";

// The server's device that a pulse: name gives one direction, empty for the server's default.
// "pulse:NAME" is that device for either direction; "pulse:SOURCE,SINK" gives capture the
// part before the comma and playback the part after it; "pulse:" alone, or an empty part, is
// the server's default. Throws ToolError for a name with more than one comma.
std::string pulse_device_for(std::string_view name, PcmDevice::Direction direction);

class PulseConnection;

class PulsePcm : public PcmDevice {
 public:
  // name: a pulse: name as above; rate: the base rate in Hz (the server resamples); server:
  // the server's address as libpulse takes it ("unix:/run/user/1000/pulse/native"), empty for
  // the one libpulse finds (PULSE_SERVER, else the user's). Connects within about a second and
  // opens a stream on the named device that the server may not move to another device. Throws
  // ToolError with the name and the reason: no server, no such device.
  PulsePcm(const std::string& name, Direction direction, int rate, const std::string& server = "");
  ~PulsePcm() override;
  PulsePcm(const PulsePcm&) = delete;
  PulsePcm& operator=(const PulsePcm&) = delete;

  size_t period_frames() const override { return period_; }
  // The server's requests: half a period, as asked for.
  size_t piece_frames() const override { return piece_; }

  // Both block on the server's messages, in the calling thread (one thread at a time). A device
  // that goes away (the stream is ended by the server), a lost server, or a device that has given
  // or taken nothing for 2 s, throws.
  void read_period(float* out) override;
  void write_frames(const float* in, size_t frames) override;
  void wait_for_room(size_t frames) override;

  // Drops what is buffered; reads and writes after it throw.
  void stop() override;

  // Capture: the times the queue on this side filled up, plus gaps the server reported.
  // Playback: the server's underflows.
  unsigned xruns() const override { return xruns_.load(std::memory_order_relaxed); }

  // "pulse:NAME: RATE Hz, 1 channel(s), period P frames, ..." with the device the server
  // chose and the buffer it granted.
  std::string description() const override { return description_; }

  // pulse:DEVICE with the device the stream is on, for either direction.
  std::string reopen_name() const override { return std::string(kPulsePrefix) + device_; }

 private:
  void open(int rate);
  void close();  // disconnects and lets go of the stream, with its callbacks
  static void on_data(pa_stream* stream, size_t bytes, void* self);
  static void on_underflow(pa_stream* stream, void* self);
  // Throws unless the stream is ready; the error of a stream that is not.
  void check_stream() const;
  // Playback: the bytes the stream takes now, after check_stream(). Throws ToolError.
  size_t writable_bytes() const;
  ToolError failure() const;
  // Waits for the server's next message; throws once the deadline, 2 s after the last
  // progress, has passed.
  void wait_for_server(std::chrono::steady_clock::time_point deadline);

  std::string name_;
  std::string device_;  // the server's name of the device the stream is on
  Direction direction_;
  size_t period_ = 0;
  size_t piece_ = 0;
  size_t queue_limit_ = SIZE_MAX;  // capture: bytes at which the queue here counts as full
  std::unique_ptr<PulseConnection> connection_;
  pa_stream* stream_ = nullptr;
  // Capture: the fragment peeked from the server and how far it has been read.
  const void* fragment_ = nullptr;
  size_t fragment_bytes_ = 0;
  size_t fragment_read_ = 0;
  bool peeked_ = false;
  bool queue_full_ = false;
  bool stopped_ = false;
  std::atomic<unsigned> xruns_{0};
  std::string description_;
};

// The server's sources (capture) or sinks (playback) as pulse:NAME; none when no server answers
// within about a second.
std::vector<SoundDevice> list_pulse_devices(PcmDevice::Direction direction);

}  // namespace sndtools
