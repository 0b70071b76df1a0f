// The work of a sndoutpt background process: file sink written as files arrive, device sink
// paced by the device with silence while nothing is queued; the push-to-talk keyed at start,
// kept while there is something to play and released before the sink closes.
#include "sndoutpt/playback_workers.h"

#include <atomic>
#include <string>
#include <vector>

#include "base/spsc_ring.h"
#include "base/tool_error.h"
#include "ptt/ptt_session.h"
#include "signal_path/upconverter.h"
#include "sndoutpt/exchange_reader.h"
#include "sound_io/device_thread.h"
#include "sound_io/pcm_device.h"
#include "sound_io/sound_file.h"

namespace sndtools {
namespace {

using PttClock = PttSession::Clock;

// A sound file, written as the samples arrive; it is finished when the process is stopped.
class FileSink : public Worker {
 public:
  FileSink(const WorkerSetup& setup, ToolLog& log)
      : log_(log),
        setup_(setup),
        reader_(setup.options.file),
        file_(setup.endpoint.name, setup.rate),
        chunk_(static_cast<size_t>(setup.options.chunk)),
        audio_(chunk_ * static_cast<size_t>(setup.options.dec)),
        ptt_(setup.ptt, [&log](const std::string& line) { log.write(line); }) {
    log_.write("sink: sound file " + setup.endpoint.name);
  }

  int run(StopSignals& stop) override {
    try {
      // The filters are designed once the start command has returned.
      upconverter_ =
          std::make_unique<Upconverter>(setup_.rate, setup_.options.dec, setup_.options.fc);
      for (;;) {
        take_all();
        PttClock::time_point now = PttClock::now();
        ptt_.update(false, now);
        unsigned ready = wait_readable({stop.fd(), reader_.watch_fd()}, ptt_.wait_ms(now));
        if ((ready & 1u) != 0) break;
        if ((ready & 2u) != 0) reader_.on_watch_event();
      }
    } catch (...) {
      ptt_.release();
      throw;
    }
    ptt_.release();
    file_.close();
    log_.write("wrote " + std::to_string(written_) + " samples from " +
               std::to_string(reader_.files_taken()) + " files");
    return 0;
  }

 private:
  // Takes and writes every file waiting. A file is written at once, so each one restarts the
  // idle tail, and gives the heartbeat when it is due however long the files keep coming.
  void take_all() {
    while (reader_.take(samples_)) {
      size_t dec = static_cast<size_t>(upconverter_->dec());
      for (size_t start = 0; start < samples_.size(); start += chunk_) {
        size_t n = std::min(chunk_, samples_.size() - start);
        for (size_t k = 0; k < n; ++k) upconverter_->process(samples_[start + k], &audio_[k * dec]);
        file_.write(audio_.data(), n * dec);
      }
      written_ += samples_.size();
      samples_.clear();
      ptt_.update(true, PttClock::now());
    }
  }

  ToolLog& log_;
  WorkerSetup setup_;
  ExchangeReader reader_;
  SoundFileWriter file_;
  std::unique_ptr<Upconverter> upconverter_;
  size_t chunk_;
  std::vector<Sample> samples_;
  std::vector<float> audio_;
  size_t written_ = 0;
  PttSession ptt_;  // last: keyed once the sink is open, released before it closes
};

// A sound device, fed by a thread of its own that takes queued samples from a ring,
// interpolates and mixes them up one period at a time, and plays silence while the ring is
// empty. This thread takes the files and fills the ring, holding back while it is full.
class DevicePlayback : public Worker {
 public:
  DevicePlayback(const WorkerSetup& setup, ToolLog& log)
      : log_(log),
        setup_(setup),
        pcm_(open_pcm_device(setup.endpoint.name, PcmDevice::Direction::Playback, setup.rate)),
        ring_(16384),
        reader_(setup.options.file),
        ptt_(setup.ptt, [&log](const std::string& line) { log.write(line); }) {
    log_.write("sink: " + pcm_->description());
  }

  int run(StopSignals& stop) override {
    try {
      // The filters are designed once the start command has returned.
      upconverter_ =
          std::make_unique<Upconverter>(setup_.rate, setup_.options.dec, setup_.options.fc);
      // A failure raises dry_, which is waited for always, unlike room_.
      device_.start([this] { play(); }, dry_);
      exchange(stop);
    } catch (...) {
      ptt_.release();
      throw;
    }
    ptt_.release();
    device_.halt();
    log_counts(true);
    if (device_.failed()) throw ToolError("sound device failed: " + device_.error());
    return 0;
  }

 private:
  void exchange(StopSignals& stop) {
    for (;;) {
      while (next_ < pending_.size()) {
        size_t n = std::min(ring_.room(), pending_.size() - next_);
        if (n == 0) break;
        ring_.push_all(pending_.data() + next_, n);
        next_ += n;
      }
      if (next_ == pending_.size()) {
        pending_.clear();
        next_ = 0;
        if (reader_.take(pending_)) continue;
      }
      // The device thread raises dry_ when the ring runs empty, so the idle tail starts then.
      PttClock::time_point now = PttClock::now();
      ptt_.update(ring_.size() > 0 || !pending_.empty(), now);
      int room_fd = pending_.empty() ? -1 : room_.fd();
      unsigned ready =
          wait_readable({stop.fd(), reader_.watch_fd(), room_fd, dry_.fd()}, ptt_.wait_ms(now));
      if ((ready & 1u) != 0 || device_.failed()) return;
      if ((ready & 2u) != 0) reader_.on_watch_event();
      if ((ready & 4u) != 0) room_.clear();
      if ((ready & 8u) != 0) dry_.clear();
      log_counts(false);
    }
  }

  // The device thread: no allocation, no locks.
  void play() {
    auto dec = static_cast<size_t>(upconverter_->dec());
    std::vector<float> period(pcm_->period_frames());
    std::vector<float> block(dec);
    size_t used = dec;  // values of block already played
    bool playing = false;
    while (!device_.halting()) {
      for (float& value : period) {
        if (used == dec) {
          Sample sample;
          bool got = ring_.pop(&sample, 1) == 1;
          if (!got) sample = {};
          if (playing && !got) {
            dry_runs_.fetch_add(1);
            dry_.raise();
          }
          playing = got;
          upconverter_->process(sample, block.data());
          used = 0;
        }
        value = block[used++];
      }
      pcm_->write_period(period.data());
      room_.raise();
    }
  }

  // Logs the underrun counts when they have changed, at most once a second.
  void log_counts(bool final) {
    unsigned underruns = pcm_->xruns();
    unsigned dry = dry_runs_.load();
    if (!counts_.due({underruns, dry}, final)) return;
    log_.write("device underruns: " + std::to_string(underruns) + ", times the queue ran dry: " +
               std::to_string(dry) + ", files taken: " + std::to_string(reader_.files_taken()));
  }

  ToolLog& log_;
  WorkerSetup setup_;
  std::unique_ptr<PcmDevice> pcm_;
  std::unique_ptr<Upconverter> upconverter_;
  SpscRing<Sample> ring_;
  Wakeup room_;
  Wakeup dry_;  // raised by the device thread when the ring has run empty or the device failed
  ExchangeReader reader_;
  std::vector<Sample> pending_;
  size_t next_ = 0;
  std::atomic<unsigned> dry_runs_{0};
  CounterReport counts_;
  DeviceThread device_;  // ends before the members it uses go
  PttSession ptt_;       // last: keyed once the device is open, released before it closes
};

}  // namespace

std::unique_ptr<Worker> open_playback(const WorkerSetup& setup, ToolLog& log) {
  if (setup.endpoint.kind == Endpoint::Kind::File) return std::make_unique<FileSink>(setup, log);
  return std::make_unique<DevicePlayback>(setup, log);
}

}  // namespace sndtools
