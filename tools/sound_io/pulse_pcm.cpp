// A sound device on a sound server through libpulse's plain main loop, run by the thread that
// reads or writes: the bounded connection, the stream with its buffer attributes, period reads
// and writes, xruns, the list.
#include "sound_io/pulse_pcm.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/tool_error.h"

namespace sndtools {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kAnswerLimit = std::chrono::seconds(1);  // the server's answer to each request
constexpr auto kStallLimit = std::chrono::seconds(2);   // a device that gives or takes nothing
constexpr int kPeriodsPerSecond = 50;                   // periods of 20 ms
// Playback asks for 60 ms in all, as a bare pacat does, in requests of half a period: the server
// gives the sink (tlength - 2 minreq) / 2 = 20 ms of it, one period as before, so that it
// renders (and wakes the capture side) no more often, and keeps the other 40 ms on its side.
// Whole periods as requests would leave the sink 10 ms and double the server's wake-ups.
constexpr uint32_t kPlaybackPeriods = 3;       // the fill the server keeps
constexpr uint32_t kPrebufferPeriods = 2;      // played once this much is there
constexpr uint32_t kCapturePeriods = 8;        // the most queued for capture
constexpr size_t kFrameBytes = sizeof(float);  // one channel

std::string frames_and_ms(uint32_t bytes, int rate) {
  uint32_t frames = bytes / kFrameBytes;
  auto ms = (static_cast<uint64_t>(frames) * 1000 + static_cast<uint64_t>(rate) / 2) /
            static_cast<uint64_t>(rate);
  return std::to_string(frames) + " frames (" + std::to_string(ms) + " ms)";
}

}  // namespace

// A connection to the sound server with its main loop. The loop has no thread of its own: the
// thread that waits for the server runs it, so that the server's messages wake that thread
// alone (a thread of libpulse's own would be woken first, for every message, and would then
// wake the waiter). One thread at a time uses it: the one that opens the device, then the
// device thread.
class PulseConnection {
 public:
  // Connects within a second to the server at that address (empty: the one libpulse finds by
  // itself); who begins each error message. Throws ToolError.
  PulseConnection(const std::string& who, const std::string& server) : who_(who) {
    loop_ = pa_mainloop_new();
    if (loop_ == nullptr) throw ToolError(who_ + ": cannot create libpulse's main loop");
    try {
      context_ = pa_context_new(pa_mainloop_get_api(loop_), program_invocation_short_name);
      if (context_ == nullptr) throw ToolError(who_ + ": cannot create a libpulse context");
      if (pa_context_connect(context_, server.empty() ? nullptr : server.c_str(),
                             PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        throw ToolError(who_ + ": cannot reach the sound server: " + error());
      }
      auto settled = [this] {
        pa_context_state_t state = pa_context_get_state(context_);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
      };
      if (!wait_until(settled, Clock::now() + kAnswerLimit)) {
        throw ToolError(who_ + ": the sound server does not answer within 1 s");
      }
      if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
        throw ToolError(who_ + ": cannot reach the sound server: " + error());
      }
    } catch (...) {
      release();
      throw;
    }
  }

  ~PulseConnection() { release(); }
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  pa_context* context() const { return context_; }
  const std::string& who() const { return who_; }

  // The last error of the context, in words.
  std::string error() const { return pa_strerror(pa_context_errno(context_)); }

  // Runs the loop until done() holds; false once the deadline has passed without it.
  template <typename Done>
  bool wait_until(Done done, Clock::time_point deadline) {
    while (!done()) {
      if (Clock::now() >= deadline) return false;
      run_once(deadline);
    }
    return true;
  }

  // Waits for the server's next message, or the deadline, and handles what came.
  void run_once(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    auto timeout = static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1'000'000));
    if (pa_mainloop_prepare(loop_, timeout) < 0 || pa_mainloop_poll(loop_) < 0 ||
        pa_mainloop_dispatch(loop_) < 0) {
      throw ToolError(who_ + ": libpulse's main loop failed");
    }
  }

  // Handles what the server has sent, without waiting.
  void run_pending() {
    while (pa_mainloop_iterate(loop_, 0, nullptr) > 0) {
    }
  }

 private:
  void release() {
    if (loop_ == nullptr) return;
    if (context_ != nullptr) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    pa_mainloop_free(loop_);
    loop_ = nullptr;
  }

  std::string who_;
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

std::string pulse_device_for(std::string_view name, PcmDevice::Direction direction) {
  std::string_view rest = name.substr(std::min(name.size(), kPulsePrefix.size()));
  size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return std::string(rest);
  if (rest.find(',', comma + 1) != std::string_view::npos) {
    throw ToolError("sound device " + std::string(name) +
                    ": name one source and one sink: pulse:SOURCE,SINK");
  }
  return std::string(direction == PcmDevice::Direction::Capture ? rest.substr(0, comma)
                                                                : rest.substr(comma + 1));
}

PulsePcm::PulsePcm(const std::string& name, Direction direction, int rate,
                   const std::string& server)
    : name_(name),
      device_(pulse_device_for(name, direction)),
      direction_(direction),
      period_(static_cast<size_t>(std::max(1, rate / kPeriodsPerSecond))),
      connection_(std::make_unique<PulseConnection>("sound device " + name, server)) {
  try {
    open(rate);
  } catch (...) {
    close();  // a stream the server refused, or one still waiting for its answer
    throw;
  }
}

void PulsePcm::open(int rate) {
  const bool capture = direction_ == Direction::Capture;
  const char* kind = capture ? "source" : "sink";
  const std::string wanted =
      device_.empty() ? "the default " + std::string(kind) : std::string(kind) + " " + device_;
  pa_sample_spec format{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(rate), 1};
  stream_ =
      pa_stream_new(connection_->context(), capture ? "capture" : "playback", &format, nullptr);
  if (stream_ == nullptr) {
    throw ToolError("sound device " + name_ + ": cannot create a stream: " + connection_->error());
  }
  if (capture) {
    pa_stream_set_read_callback(stream_, on_data, this);
  } else {
    pa_stream_set_underflow_callback(stream_, on_underflow, this);
  }

  const auto period_bytes = static_cast<uint32_t>(period_ * kFrameBytes);
  pa_buffer_attr attr{};
  attr.maxlength = capture ? kCapturePeriods * period_bytes : static_cast<uint32_t>(-1);
  attr.tlength = capture ? static_cast<uint32_t>(-1) : kPlaybackPeriods * period_bytes;
  attr.prebuf = capture ? static_cast<uint32_t>(-1) : kPrebufferPeriods * period_bytes;
  attr.minreq = capture ? static_cast<uint32_t>(-1) : period_bytes / 2 / kFrameBytes * kFrameBytes;
  attr.fragsize = capture ? period_bytes : static_cast<uint32_t>(-1);
  // The server must never move the stream: a device that goes away is a fault to report,
  // not a reason to go on through another one.
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
  const char* device = device_.empty() ? nullptr : device_.c_str();
  int result = capture
                   ? pa_stream_connect_record(stream_, device, &attr, flags)
                   : pa_stream_connect_playback(stream_, device, &attr, flags, nullptr, nullptr);
  if (result < 0) {
    throw ToolError("sound device " + name_ + ": cannot open " + wanted + ": " +
                    connection_->error());
  }
  auto settled = [this] {
    pa_stream_state_t state = pa_stream_get_state(stream_);
    return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
  };
  if (!connection_->wait_until(settled, Clock::now() + kAnswerLimit)) {
    throw ToolError("sound device " + name_ + ": the sound server does not open " + wanted +
                    " within 1 s");
  }
  if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
    if (pa_context_errno(connection_->context()) == PA_ERR_NOENTITY) {
      throw ToolError("sound device " + name_ + ": the sound server has no " + wanted);
    }
    throw ToolError("sound device " + name_ + ": cannot open " + wanted + ": " +
                    connection_->error());
  }
  if (const char* actual = pa_stream_get_device_name(stream_)) device_ = actual;

  const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream_);
  description_ = name_ + ": " + std::to_string(rate) + " Hz, 1 channel(s), period " +
                 std::to_string(period_) + " frames, on " + kind + " " + device_ +
                 "; the server grants ";
  if (capture) {
    piece_ = period_;
    description_ += "fragments of " + frames_and_ms(granted->fragsize, rate) + ", at most " +
                    frames_and_ms(granted->maxlength, rate) + " queued";
    queue_limit_ = granted->maxlength > granted->fragsize ? granted->maxlength - granted->fragsize
                                                          : granted->maxlength;
  } else {
    piece_ = std::clamp<size_t>(granted->minreq / kFrameBytes, 1, period_);
    description_ += "a buffer of " + frames_and_ms(granted->tlength, rate) + ", requests of " +
                    frames_and_ms(granted->minreq, rate) + ", a start after " +
                    frames_and_ms(granted->prebuf, rate);
  }
}

PulsePcm::~PulsePcm() {
  close();
}

void PulsePcm::close() {
  if (stream_ == nullptr) return;
  pa_stream_set_read_callback(stream_, nullptr, nullptr);
  pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
  pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
  stream_ = nullptr;
}

void PulsePcm::on_data(pa_stream*, size_t bytes, void* self) {
  auto* pcm = static_cast<PulsePcm*>(self);
  // Capture: the queue here drops what comes once it is full; that counts once until the
  // device thread has caught up.
  if (pcm->direction_ == Direction::Capture && bytes >= pcm->queue_limit_ && !pcm->queue_full_) {
    pcm->queue_full_ = true;
    pcm->xruns_.fetch_add(1, std::memory_order_relaxed);
  }
}

void PulsePcm::on_underflow(pa_stream*, void* self) {
  static_cast<PulsePcm*>(self)->xruns_.fetch_add(1, std::memory_order_relaxed);
}

void PulsePcm::check_stream() const {
  if (stopped_ || pa_stream_get_state(stream_) != PA_STREAM_READY) throw failure();
}

size_t PulsePcm::writable_bytes() const {
  check_stream();
  const size_t room = pa_stream_writable_size(stream_);
  if (room == static_cast<size_t>(-1)) throw failure();
  return room;
}

ToolError PulsePcm::failure() const {
  if (stopped_) return ToolError("sound device " + name_ + ": stopped");
  const char* kind = direction_ == Direction::Capture ? "source " : "sink ";
  if (pa_context_get_state(connection_->context()) != PA_CONTEXT_READY) {
    return ToolError("sound device " + name_ + ": lost the sound server: " + connection_->error());
  }
  if (pa_context_errno(connection_->context()) == PA_ERR_KILLED) {
    return ToolError("sound device " + name_ + ": " + kind + device_ +
                     " is gone (the sound server ended the stream)");
  }
  return ToolError("sound device " + name_ + ": the stream on " + kind + device_ +
                   " failed: " + connection_->error());
}

void PulsePcm::wait_for_server(Clock::time_point deadline) {
  if (Clock::now() >= deadline) {
    throw ToolError("sound device " + name_ + ": " +
                    (direction_ == Direction::Capture ? "source " + device_ + " has given"
                                                      : "sink " + device_ + " has taken") +
                    " nothing for 2 s");
  }
  connection_->run_once(deadline);
}

// Neither looks at the server before it has to wait: what came meanwhile (fragments, room,
// the end of the stream) is handled by the first wait's poll, which then returns at once.
void PulsePcm::read_period(float* out) {
  Clock::time_point deadline = Clock::now() + kStallLimit;
  size_t done = 0;
  while (done < period_) {
    check_stream();
    if (!peeked_) {
      if (pa_stream_peek(stream_, &fragment_, &fragment_bytes_) < 0) throw failure();
      if (fragment_bytes_ == 0) {
        wait_for_server(deadline);
        continue;
      }
      peeked_ = true;
      fragment_read_ = 0;
      if (fragment_ == nullptr) xruns_.fetch_add(1, std::memory_order_relaxed);  // a gap
    }
    size_t n = std::min(period_ - done, (fragment_bytes_ - fragment_read_) / kFrameBytes);
    if (fragment_ != nullptr) {
      std::memcpy(out + done, static_cast<const char*>(fragment_) + fragment_read_,
                  n * kFrameBytes);
    } else {
      std::fill(out + done, out + done + n, 0.0f);
    }
    done += n;
    fragment_read_ += n * kFrameBytes;
    if (fragment_bytes_ - fragment_read_ < kFrameBytes) {
      pa_stream_drop(stream_);
      peeked_ = false;
      if (pa_stream_readable_size(stream_) <= queue_limit_ / 2) queue_full_ = false;
    }
    deadline = Clock::now() + kStallLimit;
  }
}

void PulsePcm::write_frames(const float* in, size_t frames) {
  Clock::time_point deadline = Clock::now() + kStallLimit;
  size_t done = 0;
  while (done < frames) {
    size_t bytes =
        std::min(writable_bytes(), (frames - done) * kFrameBytes) / kFrameBytes * kFrameBytes;
    if (bytes == 0) {
      wait_for_server(deadline);
      continue;
    }
    void* buffer = nullptr;
    size_t got = bytes;
    if (pa_stream_begin_write(stream_, &buffer, &got) < 0) throw failure();
    got = std::min(got, bytes) / kFrameBytes * kFrameBytes;
    std::memcpy(buffer, in + done, got);
    if (pa_stream_write(stream_, buffer, got, nullptr, 0, PA_SEEK_RELATIVE) < 0) throw failure();
    done += got / kFrameBytes;
    deadline = Clock::now() + kStallLimit;
  }
}

void PulsePcm::wait_for_room(size_t frames) {
  Clock::time_point deadline = Clock::now() + kStallLimit;
  const size_t wanted = std::min(frames, period_) * kFrameBytes;
  while (writable_bytes() < wanted) wait_for_server(deadline);
}

void PulsePcm::stop() {
  stopped_ = true;
  if (pa_operation* flush = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(flush);
  connection_->run_pending();
}

namespace {

struct Listing {
  std::vector<SoundDevice>* devices;
  bool done = false;
};

template <typename Info>
void on_device(pa_context*, const Info* info, int end, void* userdata) {
  auto* listing = static_cast<Listing*>(userdata);
  if (end != 0) {
    listing->done = true;
    return;
  }
  listing->devices->push_back({std::string(kPulsePrefix) + info->name,
                               info->description != nullptr ? info->description : ""});
}

}  // namespace

std::vector<SoundDevice> list_pulse_devices(PcmDevice::Direction direction) {
  std::vector<SoundDevice> devices;
  try {
    PulseConnection connection("sound server", "");
    Listing listing{&devices};
    pa_operation* operation = direction == PcmDevice::Direction::Capture
                                  ? pa_context_get_source_info_list(
                                        connection.context(), on_device<pa_source_info>, &listing)
                                  : pa_context_get_sink_info_list(
                                        connection.context(), on_device<pa_sink_info>, &listing);
    if (operation == nullptr) return devices;
    if (!connection.wait_until([&listing] { return listing.done; }, Clock::now() + kAnswerLimit)) {
      pa_operation_cancel(operation);
    }
    pa_operation_unref(operation);
  } catch (const ToolError&) {
    // No server to be had: nothing to list.
  }
  return devices;
}

}  // namespace sndtools
