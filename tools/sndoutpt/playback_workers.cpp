// The work of a sndoutpt background process: file sink written as files arrive, device sink
// paced by the device through a short queue, with silence while nothing plays; the push-to-talk
// keyed at start, kept while there is something to play and released before the sink closes.
#include "sndoutpt/playback_workers.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/tool_error.h"
#include "daemon/device_report.h"
#include "ptt/ptt_session.h"
#include "signal_path/play_queue.h"
#include "signal_path/upconverter.h"
#include "sndoutpt/exchange_reader.h"
#include "sound_io/device_thread.h"
#include "sound_io/pcm_device.h"
#include "sound_io/reopening_device.h"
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

// A sound device, fed by a thread of its own that takes the queue's samples (play_queue.h),
// rate-corrected, interpolates and mixes them up one period at a time, and plays silence while
// nothing plays. This thread takes every file into the queue as it comes, and keys the
// transmitter before the samples reach the device thread, which holds them for the lead. A
// device that goes away is opened again every second, the queue bounded meanwhile.
class DevicePlayback : public Worker {
 public:
  DevicePlayback(const WorkerSetup& setup, ToolLog& log)
      : log_(log),
        setup_(setup),
        pcm_(
            setup.endpoint.name, PcmDevice::Direction::Playback, setup.rate,
            [this] { return device_.halting(); }, dry_),
        queue_(static_cast<double>(setup.rate) / setup.options.dec,
               std::chrono::duration_cast<PttClock::duration>(std::chrono::duration<double>(
                   static_cast<double>(pcm_.period_frames()) / setup.rate))),
        reader_(setup.options.file),
        ptt_(setup.ptt, [&log](const std::string& line) { log.write(line); }) {
    log_.write("sink: " + pcm_.description());
    log_queue_shape();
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
    log_skew(true);
    if (device_.failed()) throw ToolError("sound device failed: " + device_.error());
    return 0;
  }

 private:
  void exchange(StopSignals& stop) {
    for (;;) {
      while (reader_.take(file_)) {
        queue_.add(file_.data(), file_.size(), PttClock::now());
        file_.clear();
      }
      // Keyed before the device thread sees the samples. It raises dry_ when the queue runs
      // empty, so the idle tail starts then.
      PttClock::time_point now = PttClock::now();
      ptt_.update(queue_.has_samples(), now);
      queue_.start_after(ptt_.audio_from());
      int room_fd = queue_.flush() ? -1 : room_.fd();
      unsigned ready =
          wait_readable({stop.fd(), reader_.watch_fd(), room_fd, dry_.fd()}, ptt_.wait_ms(now));
      if ((ready & 1u) != 0 || device_.failed()) return;
      if ((ready & 2u) != 0) reader_.on_watch_event();
      if ((ready & 4u) != 0) room_.clear();
      if ((ready & 8u) != 0) dry_.clear();
      report_device(pcm_, setup_.endpoint.name, device_events_, log_);
      log_counts(false);
      log_skew(false);
    }
  }

  // The device thread: no allocation, no locks.
  void play() {
    auto dec = static_cast<size_t>(upconverter_->dec());
    std::vector<float> period(pcm_.period_frames());
    std::vector<float> block(dec);
    size_t used = dec;  // values of block already played
    while (!device_.halting()) {
      queue_.begin_period(PttClock::now());
      for (float& value : period) {
        if (used == dec) {
          upconverter_->process(queue_.next(), block.data());
          used = 0;
        }
        value = block[used++];
      }
      if (queue_.ran_dry()) dry_.raise();
      pcm_.write_period(period.data());
      room_.raise();
    }
  }

  double ms(size_t samples) const {
    return 1e3 * static_cast<double>(samples) * setup_.options.dec / setup_.rate;
  }

  void log_queue_shape() {
    char line[400];
    std::snprintf(line, sizeof line,
                  "queue: plays a stream %.0f ms after its first file and keeps it that far "
                  "ahead at its low point (%d periods of %zu frames, before the device's "
                  "buffer); cut back to that past %.0f ms, at most %.0f s; clock skew "
                  "corrected within +-%.0f ppm",
                  ms(queue_.target()), PlayQueue::kTargetPeriods, pcm_.period_frames(),
                  ms(queue_.limit()), ms(queue_.capacity()) / 1e3, FillController::kMaxSpeed * 1e6);
    std::string text = line;
    if (setup_.ptt.kind != PttSetting::Kind::None) {
      text += "; the first audio " + std::to_string(setup_.ptt.lead.count()) + " ms after a key";
    }
    log_.write(text);
  }

  // Logs the counts when they have changed, at most once a second.
  void log_counts(bool final) {
    unsigned underruns = pcm_.xruns();
    PlayQueue::Counts counts = queue_.counts();
    if (!counts_.due({underruns, counts.dry_runs, counts.dropped}, final)) return;
    char dropped[160];
    std::snprintf(dropped, sizeof dropped, "oldest audio dropped: %zu samples (%.0f ms) in %zu %s",
                  counts.dropped, ms(counts.dropped), counts.cuts,
                  counts.cuts == 1 ? "cut" : "cuts");
    log_.write("device underruns: " + std::to_string(underruns) +
               ", times the queue ran dry: " + std::to_string(counts.dry_runs) +
               ", files taken: " + std::to_string(reader_.files_taken()) + ", " + dropped);
  }

  // Now and then while the queue plays, and at the end: its low point and the skew estimate.
  void log_skew(bool final) {
    PttClock::time_point now = PttClock::now();
    if (!queue_.estimated() || (!final && now - skew_logged_ < std::chrono::seconds(30))) return;
    skew_logged_ = now;
    double skew = queue_.skew() * 1e6;
    char line[200];
    std::snprintf(line, sizeof line,
                  "queue: low point %.0f ms (target %.0f ms), clock skew %+.0f ppm%s",
                  queue_.low_point() * 1e3, ms(queue_.target()), skew,
                  std::abs(skew) < 0.5 ? ""
                  : skew > 0           ? " (the files come faster than the device plays them)"
                                       : " (the files come slower than the device plays them)");
    log_.write(line);
  }

  ToolLog& log_;
  WorkerSetup setup_;
  ReopeningDevice pcm_;
  std::unique_ptr<Upconverter> upconverter_;
  PlayQueue queue_;
  Wakeup room_;
  // Raised by the device thread when the queue has run dry or the device failed, and on a loss
  // or return of the device.
  Wakeup dry_;
  ExchangeReader reader_;
  std::vector<Sample> file_;
  CounterReport counts_;
  ReopeningDevice::Events device_events_;
  PttClock::time_point skew_logged_ = PttClock::now();
  DeviceThread device_;  // ends before the members it uses go
  PttSession ptt_;       // last: keyed once the device is open, released before it closes
};

}  // namespace

std::unique_ptr<Worker> open_playback(const WorkerSetup& setup, ToolLog& log) {
  if (setup.endpoint.kind == Endpoint::Kind::File) return std::make_unique<FileSink>(setup, log);
  return std::make_unique<DevicePlayback>(setup, log);
}

}  // namespace sndtools
