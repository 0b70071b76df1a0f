// The seam between the tools and a sound device: one channel at the base rate, read or written
// a period at a time by the device thread, with its xruns counted. ALSA devices and a sound
// server's (pulse: names) implement it; open_pcm_device picks the implementation by the name.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace sndtools {

class PcmDevice {
 public:
  enum class Direction { Capture, Playback };

  virtual ~PcmDevice() = default;

  // Frames of one period, fixed once the device is open.
  virtual size_t period_frames() const = 0;
  // Playback: the frames the device asks for at a time, at most a period: what the device thread
  // best takes from its queue and writes at once, just before the device wants it.
  virtual size_t piece_frames() const { return period_frames(); }

  // Capture: blocks until one period has arrived and writes it to out (full scale +-1).
  // Recovers from overruns, counting them. Does not allocate. Throws ToolError when the
  // device fails for good.
  virtual void read_period(float* out) = 0;

  // Playback: writes frames (full scale +-1; up to a period), blocking while the device's buffer
  // is full. Recovers from underruns, counting them. Does not allocate. Throws ToolError.
  virtual void write_frames(const float* in, size_t frames) = 0;
  // Playback: blocks until the device has room for frames (up to a period), so that what is
  // written next is made as late as it can be. Without it (the default) the write waits.
  virtual void wait_for_room(size_t /*frames*/) {}

  // Stops at once, dropping what is buffered.
  virtual void stop() = 0;

  // Overruns (capture) or underruns (playback) so far; safe to read from another thread.
  virtual unsigned xruns() const = 0;

  // One line for the log: the name, the rate, what was granted.
  virtual std::string description() const = 0;

  // The name that opens this same device again after it went away: the name it was opened
  // by, unless that left the choice to a sound server (its default device), which must not
  // then choose another one, such as the headset for the radio side.
  virtual std::string reopen_name() const = 0;

  // Whether a sound server serves the device behind the tool's back (ALSA's pulse plugin, also
  // as the default device) and may move its stream to another device, unseen, when this one
  // goes away. The server's own names (pulse:) keep their stream on its device.
  virtual bool moved_unseen() const { return false; }
};

// Opens the device of that name for one direction at rate Hz: a name that begins with pulse:
// on the sound server, any other through ALSA, except an ALSA name whose definition only leads
// to the sound server (alsa_server_route): that one on the server directly, or through ALSA
// when the server does not open it. Throws ToolError.
std::unique_ptr<PcmDevice> open_pcm_device(const std::string& name, PcmDevice::Direction direction,
                                           int rate);

// The operator's warning for a radio side device the server may move (moved_unseen()), named
// as the operator named it; empty for any other.
std::string unseen_move_warning(const PcmDevice& device, const std::string& name);

struct SoundDevice {
  std::string name;         // as device:NAME takes it (pulse:NAME for the server's)
  std::string description;  // one line
};

// The devices that can capture (or play back), for --list-devices: ALSA's, then the sound
// server's sources (or sinks) when a server answers within about a second.
std::vector<SoundDevice> list_sound_devices(PcmDevice::Direction direction);

}  // namespace sndtools
