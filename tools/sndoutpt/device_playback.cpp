// A sound device, fed by a thread of its own that takes the queue's samples (play_queue.h),
// rate-corrected, interpolates and mixes them up one period at a time, and plays silence while
// nothing plays. The main thread takes every file into the queue as it comes, and keys the
// transmitter before the samples reach the device thread, which holds them for the lead. A
// device that goes away is opened again every second, the queue bounded meanwhile, and the
// transmitter unkeyed until a device is open again.
#include "sndoutpt/device_playback.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "daemon/device_worker.h"
#include "ptt/ptt_session.h"
#include "signal_path/play_queue.h"
#include "sndoutpt/exchange_reader.h"
#include "sndoutpt/transmit_path.h"

namespace sndtools {
namespace {

using PttClock = PttSession::Clock;

class DevicePlayback : public DeviceWorker {
 public:
  DevicePlayback(const WorkerSetup& setup, ToolLog& log)
      : DeviceWorker(setup, log, PcmDevice::Direction::Playback),
        queue_(static_cast<double>(setup.rate) / setup.options.dec,
               std::chrono::duration_cast<PttClock::duration>(std::chrono::duration<double>(
                   static_cast<double>(device().period_frames()) / setup.rate))),
        reader_(setup.options.file, log),
        // Keyed once the device is open (the base is), released before it closes.
        ptt_(setup.ptt, [&log](const std::string& line) { log.write(line); }) {
    ptt_.set_fault([&log](const std::string& line) { log.alert(line); });
    ptt_.set_left_keyed(setup.left_keyed);
    log_queue_shape();
  }

 private:
  void prepare() override {
    if (setup().side == protocol::Side::Radio) {
      if (std::string warning = unseen_move_warning(device(), setup().endpoint.name);
          !warning.empty()) {
        log().tell(warning);
      }
    }
    path_ = std::make_unique<TransmitPath>(setup());
    piece_.resize(device().piece_frames());
    block_.resize(static_cast<size_t>(path_->dec()));
    used_ = block_.size();
  }

  // Takes every file waiting into the queue and keys before the device thread sees the
  // samples; waits for the next file, for room in the queue while some wait for it, for the
  // queue to run dry (the idle tail starts then), for the push-to-talk's next update and for
  // the reader's safety net. While no device is open nothing reaches the radio, so the
  // transmitter is unkeyed; the wake-up of a reopen keys again when samples wait, as the device
  // thread plays them on at once.
  Wait wait() override {
    while (reader_.take(file_)) {
      queue_.add(file_.data(), file_.size(), PttClock::now());
      file_.clear();
    }
    PttClock::time_point now = PttClock::now();
    const ReopeningDevice::Events events = device().events();
    if (!events.open) {
      ptt_.device_away(now);
    } else {
      ptt_.update(queue_.has_samples(), now);
    }
    queue_.start_after(ptt_.audio_from());
    // Asked for before the flush, so that a period that ends after it raises the wake-up.
    room_wanted_.store(true);
    room_waited_ = !queue_.flush();
    if (!room_waited_) room_wanted_.store(false);
    const int room_fd = room_waited_ ? room_.fd() : -1;
    return {{reader_.watch_fd(), room_fd, ran_dry_.fd()}, reader_.wait_ms(now, ptt_.wait_ms(now))};
  }

  void serve() override {
    reader_.on_watch_event();
    if (room_waited_) room_.clear();
    ran_dry_.clear();
  }

  void report(bool final) override {
    log_counts(final);
    log_skew(final);
    tell_skew_beyond_reach();
  }

  void stopping() override { ptt_.release(); }

  // One piece of the device's: what it asks for at a time (half a period on a sound server),
  // taken from the queue just before it is written, so that a file that comes while the last
  // piece plays is in time for the next.
  void period() override {
    device().wait_for_room(piece_.size());
    queue_.begin_period(PttClock::now());
    const size_t dec = block_.size();
    for (float& value : piece_) {
      if (used_ == dec) {
        path_->process(queue_.next(), block_.data());
        used_ = 0;
      }
      value = block_[used_++];
    }
    if (queue_.ran_dry()) ran_dry_.raise();
    device().write_frames(piece_.data(), piece_.size());
    if (room_wanted_.load(std::memory_order_relaxed) && room_wanted_.exchange(false)) {
      room_.raise();
    }
  }

  double ms(size_t samples) const {
    return 1e3 * static_cast<double>(samples) * setup().options.dec / setup().rate;
  }

  void log_queue_shape() {
    char line[400];
    std::snprintf(line, sizeof line,
                  "queue: plays a stream %.0f ms after its first file and keeps it that far "
                  "ahead at its low point (%d periods of %zu frames, taken %zu at a time, "
                  "before the device's buffer); cut back to that past %.0f ms, at most %.0f s; "
                  "clock skew corrected within +-%.0f ppm",
                  ms(queue_.target()), PlayQueue::kTargetPeriods, device().period_frames(),
                  device().piece_frames(), ms(queue_.limit()), ms(queue_.capacity()) / 1e3,
                  FillController::kMaxSpeed * 1e6);
    std::string text = line;
    if (setup().ptt.kind != PttSetting::Kind::None) {
      text += "; the first audio " + std::to_string(setup().ptt.lead.count()) + " ms after a key";
    }
    log().write(text);
  }

  // Logs the counts when they have changed, at most once a second.
  void log_counts(bool final) {
    unsigned underruns = device().xruns();
    PlayQueue::Counts counts = queue_.counts();
    if (!counts_.due({underruns, counts.dry_runs, counts.dropped}, final)) return;
    char dropped[160];
    std::snprintf(dropped, sizeof dropped, "oldest audio dropped: %zu samples (%.0f ms) in %zu %s",
                  counts.dropped, ms(counts.dropped), counts.cuts,
                  counts.cuts == 1 ? "cut" : "cuts");
    log().write("device underruns: " + std::to_string(underruns) +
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
    log().write(line);
  }

  // Once, when the queue has measured a skew its correction cannot follow: the operator hears
  // its cuts or gaps and learns why.
  void tell_skew_beyond_reach() {
    const double skew = queue_.skew_beyond_reach() * 1e6;
    if (skew_told_ || skew == 0) return;
    skew_told_ = true;
    char line[160];
    std::snprintf(line, sizeof line,
                  "clock skew %+.0f ppm, beyond the %.0f ppm corrected: expect %s", skew,
                  FillController::kMaxSpeed * 1e6, skew > 0 ? "cuts" : "gaps");
    log().tell(line);
  }

  PlayQueue queue_;
  ExchangeReader reader_;
  PttSession ptt_;
  // The device thread's wake-ups of the main thread, one reason each: a period has gone to the
  // device, so the queue has room; the queue ran empty while playing. Room is raised only
  // while the main thread waits for it (samples wait outside the queue's ring): a wake-up
  // every period for nothing would cost both threads a system call each.
  Wakeup room_;
  Wakeup ran_dry_;
  std::atomic<bool> room_wanted_{false};

  // The main thread's.
  std::vector<Sample> file_;
  bool room_waited_ = false;  // the last wait() waited on room_
  CounterReport counts_;
  PttClock::time_point skew_logged_ = PttClock::now();
  bool skew_told_ = false;

  // The device thread's, built in prepare().
  std::unique_ptr<TransmitPath> path_;
  std::vector<float> piece_;
  std::vector<float> block_;  // the upconverter's values for one sample
  size_t used_ = 0;           // values of block_ already played
};

}  // namespace

std::unique_ptr<Worker> open_device_playback(const WorkerSetup& setup, ToolLog& log) {
  return std::make_unique<DevicePlayback>(setup, log);
}

}  // namespace sndtools
