// A sound device, captured by a thread of its own that mixes, filters and decimates each
// period and stages the samples itself, publishing by time, not by count: what the device
// periods bring goes into the staging file, in pieces of a chunk at most, and a file is
// published once it covers 20 ms of the stream and the previous file has been taken; while it
// has not, the stage grows to the largest file allowed, and pieces that find no room are
// dropped. Once the reader's batches are learnt (batch_learner.h), the stage is held until it
// completes the reader's next batch instead. One wake-up per period: the main thread wakes
// only for the stop, the device's events, a failure of the exchange and the counts. A device
// that goes away is opened again every second.
#include "sndinput/device_capture.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "base/spsc_ring.h"
#include "base/tool_error.h"
#include "daemon/device_worker.h"
#include "protocol/name_events.h"
#include "protocol/sample_codec.h"
#include "signal_path/downconverter.h"
#include "sndinput/batch_learner.h"
#include "sndinput/chunk_encoder.h"
#include "sndinput/correction_report.h"
#include "sndinput/exchange_writer.h"

namespace sndtools {
namespace {

class DeviceCapture : public DeviceWorker {
 public:
  DeviceCapture(const WorkerSetup& setup, ToolLog& log)
      : DeviceWorker(setup, log, PcmDevice::Direction::Capture),
        writer_(setup.options.file,
                static_cast<size_t>(setup.options.chunk) * protocol::kSampleBytes,
                static_cast<size_t>(setup.options.maxsize)),
        chunk_(static_cast<size_t>(setup.options.chunk)),
        publish_bytes_(protocol::kSampleBytes *
                       std::max<size_t>(1, static_cast<size_t>(kPublishSeconds * setup.rate /
                                                               setup.options.dec))),
        file_name_(protocol::base_name_of(setup.options.file)),
        stage_name_(
            protocol::base_name_of(protocol::staging_name(setup.options.file).value_or(""))) {}

 private:
  void prepare() override {
    if (setup().side == protocol::Side::Radio) {
      if (std::string warning = unseen_move_warning(device(), setup().endpoint.name);
          !warning.empty()) {
        log().tell(warning);
      }
    }
    downconverter_ = std::make_unique<Downconverter>(setup().rate, setup().options.dec,
                                                     setup().options.fc, setup().side);
    if (setup().frequency_correction) {
      corrector_ = std::make_unique<FrequencyCorrector>(*downconverter_);
    }
    // Without the directory's events the learner never holds: a file every period, as
    // before.
    if (!reader_watched_) {
      reader_watched_ = reader_events_.watch(protocol::directory_of(setup().options.file)) == 0;
    }
    period_.resize(device().period_frames());
    samples_.resize(period_.size() / static_cast<size_t>(downconverter_->dec()) + 1);
  }

  // The device thread publishes; the main thread wakes for a failure of the exchange, and now
  // and then for the counts and the correction's state. The directory's events are read then,
  // so none pile up.
  Wait wait() override { return {{exchange_failed_.fd(), -1, -1}, kReportMs}; }

  void serve() override {
    writer_.on_watch_event();
    if (exchange_failed_flag_.load()) throw ToolError(exchange_error_);
  }

  // Logs the drop and overrun counts when they have changed, at most once a second.
  void report(bool final) override {
    // The latest of the states the device thread left, read whole.
    CorrectionState states[kCorrectionStates];
    if (const size_t n = corrections_.pop(states, kCorrectionStates)) {
      correction_.update(states[n - 1], log());
    }
    unsigned overruns = device().xruns();
    const size_t dropped = dropped_samples_.load();
    if (!counts_.due({overruns, dropped}, final)) return;
    log().write("samples dropped (files not taken in time): " + std::to_string(dropped) +
                ", device overruns: " + std::to_string(overruns) +
                ", files published: " + std::to_string(files_published_.load()) +
                ", held to a batch: " + std::to_string(files_held_.load()) +
                ", fell back: " + std::to_string(fell_back_.load()) +
                ", batches forgotten: " + std::to_string(forgotten_.load()));
  }

  void period() override {
    device().read_period(period_.data());
    size_t n =
        corrector_
            ? corrector_->process(*downconverter_, period_.data(), period_.size(), samples_.data())
            : downconverter_->process(period_.data(), period_.size(), samples_.data());
    // A state that finds the ring full is passed over: the main thread reads them at every
    // wake-up, so the one it reports is a few periods old at most.
    if (corrector_) {
      const CorrectionState state = state_of(*corrector_);
      corrections_.push_all(&state, 1);
    }
    if (!exchange_failed_flag_.load(std::memory_order_relaxed)) stage(n);
  }

  // The period's samples into the stage, in pieces of a chunk at most, and the stage published
  // by time: a file once it holds kPublishSeconds of the stream, one device period. tarvo
  // waits for whole batches of samples, and the file that completes a batch comes at most
  // this long after its last sample: 40 ms files made transmit 25 ms slower than 20 ms
  // files, for a little less processor time (each file costs both programs a handful of
  // system calls, and the file system a new inode). Once tarvo's batches are learnt, the
  // files that would complete no batch are not published: their samples wait in memory, and
  // go into the stage in one write, published at once, in the period that brings the batch to
  // its predicted end (a write a period cost the disk's journal more than the rest of the
  // staging). Every publish writes what waits first, so while the last file waits untaken the
  // stage fills as it always did. A failure of the exchange is the main thread's to report;
  // the device goes on being read meanwhile, so that it does not overrun.
  void stage(size_t n) {
    try {
      follow_reader();
      for (size_t at = 0; at < n;) {
        const size_t count = std::min(n - at, chunk_.size());
        std::copy(samples_.begin() + static_cast<std::ptrdiff_t>(at),
                  samples_.begin() + static_cast<std::ptrdiff_t>(at + count), chunk_.samples());
        const std::span<const uint8_t> piece = chunk_.encode(count);
        if (!writer_.has_room(piece.size())) publish();
        if (writer_.has_room(piece.size())) {
          writer_.append_later(piece);
        } else {
          dropped_samples_.fetch_add(count, std::memory_order_relaxed);
        }
        at += count;
      }
      const bool due = learner_.holding()
                           ? learner_.due(writer_.staged_bytes() / protocol::kSampleBytes)
                           : writer_.staged_bytes() >= publish_bytes_;
      if (due) publish();
    } catch (const ToolError& error) {
      exchange_error_ = error.what();
      exchange_failed_flag_.store(true);
      exchange_failed_.raise();
    }
  }

  void publish() {
    const size_t samples = writer_.staged_bytes() / protocol::kSampleBytes;
    const size_t before = writer_.files_published();
    if (writer_.publish()) files_published_.store(writer_.files_published());
    if (writer_.files_published() == before) return;
    if (learner_.holding()) files_held_.fetch_add(1, std::memory_order_relaxed);
    learner_.published(samples);
  }

  // What tarvo did since the last period, in order: took our file (removed its name), wrote a
  // file of its own (its output stage or output file; our own two names aside). Then the
  // learner's look at the period.
  void follow_reader() {
    reader_seen_.clear();
    const bool whole = reader_events_.read(reader_seen_);
    for (const protocol::NameEvents::Event& event : reader_seen_) {
      if (event.name == file_name_) {
        if (event.kind == protocol::NameEvents::Kind::kGone) learner_.taken();
      } else if (event.name != stage_name_ && event.kind == protocol::NameEvents::Kind::kWritten) {
        learner_.output();
      }
    }
    if (!whole) learner_.lost();
    learner_.period(BatchLearner::Clock::now());
    fell_back_.store(learner_.fallbacks(), std::memory_order_relaxed);
    forgotten_.store(learner_.forgotten(), std::memory_order_relaxed);
  }

  // The stream time one capture file covers at least before it is published.
  static constexpr double kPublishSeconds = 0.02;

  // How often the main thread looks at the counts and the correction's state.
  static constexpr int kReportMs = 500;

  // From the device thread to the main thread: the counts, and a failure of the exchange (its
  // message written before the flag is set).
  std::atomic<size_t> dropped_samples_{0};
  std::atomic<size_t> files_published_{0};
  std::atomic<size_t> files_held_{0};
  std::atomic<size_t> fell_back_{0};
  std::atomic<size_t> forgotten_{0};
  std::atomic<bool> exchange_failed_flag_{false};
  std::string exchange_error_;
  Wakeup exchange_failed_;
  // The frequency correction's state after each period, whole (a few periods' worth).
  static constexpr size_t kCorrectionStates = 4;
  SpscRing<CorrectionState> corrections_{kCorrectionStates};

  // The main thread's.
  CounterReport counts_;
  CorrectionReport correction_;

  // The device thread's (the writer's watch is drained by the main thread), the filters built
  // in prepare().
  ExchangeWriter writer_;
  ChunkEncoder chunk_;
  size_t publish_bytes_;
  std::string file_name_;  // the published file's and the stage's names in their directory
  std::string stage_name_;
  protocol::NameEvents reader_events_;
  bool reader_watched_ = false;
  std::vector<protocol::NameEvents::Event> reader_seen_;
  BatchLearner learner_;
  std::unique_ptr<Downconverter> downconverter_;
  std::unique_ptr<FrequencyCorrector> corrector_;  // when the band is followed
  std::vector<float> period_;
  std::vector<Sample> samples_;
};

}  // namespace

std::unique_ptr<Worker> open_device_capture(const WorkerSetup& setup, ToolLog& log) {
  return std::make_unique<DeviceCapture>(setup, log);
}

}  // namespace sndtools
