// A sound device through ALSA: configuration for low latency, period reads and writes, xruns.
#include "sound_io/alsa_pcm.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "base/clip16.h"
#include "base/tool_error.h"

namespace sndtools {
namespace {

constexpr unsigned kPeriodMicroseconds = 20000;
// The buffer in periods. Playback keeps it full, so it is latency: three periods leave one
// being played, one ready and one being written. Capture only holds what has not been read
// yet, so a longer buffer there costs nothing and rides out a late device thread.
constexpr unsigned kPlaybackPeriods = 3;
constexpr unsigned kCapturePeriods = 4;

// ALSA reports errors on standard error by default; the tools report them themselves.
void quiet_error_handler(const char*, int, const char*, int, const char*, ...) {}

void check(int result, const std::string& name, const char* what) {
  if (result < 0) {
    throw ToolError("sound device " + name + ": cannot " + what + ": " + snd_strerror(result));
  }
}

// Whether a sound server's plugin serves the device: ALSA names each plugin of the chain in
// its dump, and the servers' plugins move their streams as the server likes.
bool served_by_sound_server(snd_pcm_t* pcm) {
  snd_output_t* raw = nullptr;
  if (snd_output_buffer_open(&raw) < 0) return false;
  std::unique_ptr<snd_output_t, decltype(&snd_output_close)> out(raw, snd_output_close);
  if (snd_pcm_dump(pcm, out.get()) < 0) return false;
  char* text = nullptr;
  const size_t n = snd_output_buffer_string(out.get(), &text);
  const std::string dump(text, n);
  return dump.find("PulseAudio PCM") != std::string::npos ||
         dump.find("PipeWire PCM") != std::string::npos;
}

}  // namespace

AlsaPcm::AlsaPcm(const std::string& name, Direction direction, int rate)
    : name_(name), direction_(direction) {
  snd_pcm_stream_t stream =
      direction == Direction::Capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
  snd_lib_error_set_handler(quiet_error_handler);
  check(snd_pcm_open(&pcm_, name.c_str(), stream, 0), name, "open");
  try {
    snd_pcm_hw_params_t* raw_hw = nullptr;
    check(snd_pcm_hw_params_malloc(&raw_hw), name, "allocate parameters");
    std::unique_ptr<snd_pcm_hw_params_t, decltype(&snd_pcm_hw_params_free)> hw(
        raw_hw, snd_pcm_hw_params_free);
    check(snd_pcm_hw_params_any(pcm_, hw.get()), name, "read its parameters");
    check(snd_pcm_hw_params_set_access(pcm_, hw.get(), SND_PCM_ACCESS_RW_INTERLEAVED), name,
          "use interleaved access");
    check(snd_pcm_hw_params_set_format(pcm_, hw.get(), SND_PCM_FORMAT_S16_LE), name,
          "use 16-bit samples");
    check(snd_pcm_hw_params_set_channels_near(pcm_, hw.get(), &channels_), name,
          "set the channel count");
    check(snd_pcm_hw_params_set_rate_resample(pcm_, hw.get(), 1), name, "allow resampling");
    auto actual_rate = static_cast<unsigned>(rate);
    check(snd_pcm_hw_params_set_rate_near(pcm_, hw.get(), &actual_rate, nullptr), name,
          "set the rate");
    if (actual_rate != static_cast<unsigned>(rate)) {
      throw ToolError("sound device " + name + " runs at " + std::to_string(actual_rate) +
                      " Hz, not " + std::to_string(rate) + " Hz (try plughw: or default)");
    }
    unsigned period_time = kPeriodMicroseconds;
    check(snd_pcm_hw_params_set_period_time_near(pcm_, hw.get(), &period_time, nullptr), name,
          "set a period of 20 ms");
    unsigned periods = direction == Direction::Playback ? kPlaybackPeriods : kCapturePeriods;
    check(snd_pcm_hw_params_set_periods_near(pcm_, hw.get(), &periods, nullptr), name,
          "set the period count");
    check(snd_pcm_hw_params(pcm_, hw.get()), name, "apply its parameters");

    snd_pcm_uframes_t period = 0;
    snd_pcm_uframes_t buffer = 0;
    check(snd_pcm_hw_params_get_period_size(hw.get(), &period, nullptr), name, "get the period");
    check(snd_pcm_hw_params_get_buffer_size(hw.get(), &buffer), name, "get the buffer size");
    period_ = period;

    snd_pcm_sw_params_t* raw_sw = nullptr;
    check(snd_pcm_sw_params_malloc(&raw_sw), name, "allocate parameters");
    std::unique_ptr<snd_pcm_sw_params_t, decltype(&snd_pcm_sw_params_free)> sw(
        raw_sw, snd_pcm_sw_params_free);
    check(snd_pcm_sw_params_current(pcm_, sw.get()), name, "read its software parameters");
    check(snd_pcm_sw_params_set_avail_min(pcm_, sw.get(), period), name, "set the wake-up point");
    // Playback starts once two periods are queued, so the first period does not underrun.
    snd_pcm_uframes_t start = direction == Direction::Playback ? std::min(2 * period, buffer) : 1;
    check(snd_pcm_sw_params_set_start_threshold(pcm_, sw.get(), start), name,
          "set the start point");
    check(snd_pcm_sw_params(pcm_, sw.get()), name, "apply its software parameters");
    check(snd_pcm_prepare(pcm_), name, "prepare it");
    served_ = served_by_sound_server(pcm_);

    buffer_.assign(period_ * channels_, 0);
    description_ = name + ": " + std::to_string(actual_rate) + " Hz, " + std::to_string(channels_) +
                   " channel(s), period " + std::to_string(period) + " frames, buffer " +
                   std::to_string(buffer) + " frames";
  } catch (...) {
    snd_pcm_close(pcm_);
    throw;
  }
}

AlsaPcm::~AlsaPcm() {
  snd_pcm_close(pcm_);
}

void AlsaPcm::recover(int error, const char* what) {
  if (error == -EPIPE) xruns_.fetch_add(1, std::memory_order_relaxed);
  int result = snd_pcm_recover(pcm_, error, 1);
  if (result < 0) {
    throw ToolError(std::string("sound device: cannot ") + what + ": " + snd_strerror(result));
  }
}

void AlsaPcm::read_period(float* out) {
  size_t done = 0;
  while (done < period_) {
    snd_pcm_sframes_t n = snd_pcm_readi(pcm_, buffer_.data() + done * channels_, period_ - done);
    if (n < 0) {
      recover(static_cast<int>(n), "capture");
      continue;
    }
    if (n == 0) {  // a source that has ended: the rest of the period is silence
      std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(done * channels_), buffer_.end(), 0);
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The first channel is the signal when the device insists on more than one.
  for (size_t k = 0; k < period_; ++k) out[k] = buffer_[k * channels_] * (1.0f / 32768.0f);
}

void AlsaPcm::write_frames(const float* in, size_t frames) {
  frames = std::min(frames, period_);
  for (size_t k = 0; k < frames; ++k) {
    int16_t value = clip16(in[k] * 32768.0f);
    for (unsigned c = 0; c < channels_; ++c) buffer_[k * channels_ + c] = value;
  }
  size_t done = 0;
  while (done < frames) {
    snd_pcm_sframes_t n = snd_pcm_writei(pcm_, buffer_.data() + done * channels_, frames - done);
    if (n < 0) {
      recover(static_cast<int>(n), "play");
      continue;
    }
    done += static_cast<size_t>(n);
  }
}

void AlsaPcm::stop() {
  snd_pcm_drop(pcm_);
}

std::vector<SoundDevice> list_alsa_devices(PcmDevice::Direction direction) {
  std::vector<SoundDevice> devices;
  snd_lib_error_set_handler(quiet_error_handler);
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) < 0) return devices;
  const char* wanted = direction == PcmDevice::Direction::Capture ? "Input" : "Output";
  for (void** hint = hints; *hint != nullptr; ++hint) {
    std::unique_ptr<char, decltype(&free)> name(snd_device_name_get_hint(*hint, "NAME"), free);
    std::unique_ptr<char, decltype(&free)> desc(snd_device_name_get_hint(*hint, "DESC"), free);
    std::unique_ptr<char, decltype(&free)> ioid(snd_device_name_get_hint(*hint, "IOID"), free);
    if (!name || (ioid && std::string(ioid.get()) != wanted)) continue;
    std::string text = desc ? desc.get() : "";
    std::replace(text.begin(), text.end(), '\n', ' ');
    devices.push_back({name.get(), text});
  }
  snd_device_name_free_hint(hints);
  return devices;
}

}  // namespace sndtools
