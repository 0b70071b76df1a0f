// A sound device, captured by a thread of its own that mixes, filters and decimates each
// period and hands the samples over through a ring. The main thread publishes them by time, not
// by count: what the device periods bring goes into the staging file, in pieces of a chunk at
// most, and a file is published once it covers 20 ms of the stream and the previous file has
// been taken; while it has not, the stage grows to the largest file allowed, and pieces that
// find no room are dropped. A device that goes away is opened again every second.
#include "sndinput/device_capture.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "base/spsc_ring.h"
#include "daemon/device_worker.h"
#include "protocol/sample_codec.h"
#include "signal_path/downconverter.h"
#include "sndinput/chunk_encoder.h"
#include "sndinput/correction_report.h"
#include "sndinput/exchange_writer.h"

namespace sndtools {
namespace {

class DeviceCapture : public DeviceWorker {
 public:
  DeviceCapture(const WorkerSetup& setup, ToolLog& log)
      : DeviceWorker(setup, log, PcmDevice::Direction::Capture),
        ring_(static_cast<size_t>(setup.rate)),  // a second or more of the stream
        writer_(setup.options.file,
                static_cast<size_t>(setup.options.chunk) * protocol::kSampleBytes,
                static_cast<size_t>(setup.options.maxsize)),
        chunk_(static_cast<size_t>(setup.options.chunk)),
        publish_bytes_(protocol::kSampleBytes *
                       std::max<size_t>(1, static_cast<size_t>(kPublishSeconds * setup.rate /
                                                               setup.options.dec))) {}

 private:
  void prepare() override {
    if (setup().side == protocol::Side::Radio) {
      if (std::string warning = unseen_move_warning(device(), setup().endpoint.name);
          !warning.empty()) {
        log().tell(warning);
      }
    }
    downconverter_ =
        std::make_unique<Downconverter>(setup().rate, setup().options.dec, setup().options.fc,
                                        Downconverter::level_for(setup().side));
    if (setup().frequency_correction) {
      corrector_ = std::make_unique<FrequencyCorrector>(setup().rate, setup().options.dec,
                                                        setup().options.fc);
    }
    period_.resize(device().period_frames());
    samples_.resize(period_.size() / static_cast<size_t>(downconverter_->dec()) + 1);
  }

  // The directory's events wake this thread only while a file waits to be published: the
  // other programs' files come and go in the same directory some hundred times a second, and
  // each wake-up costs more than the rest of the work. Events that came meanwhile are read at
  // every wake-up, so none pile up.
  Wait wait() override {
    const bool publish_waits = writer_.staged_bytes() >= publish_bytes_;
    return {{batch_.fd(), publish_waits ? writer_.watch_fd() : -1, -1}};
  }

  void serve() override {
    writer_.on_watch_event();
    batch_.clear();
    while (size_t n = std::min(ring_.size(), chunk_.size())) {
      ring_.pop(chunk_.samples(), n);
      const std::span<const uint8_t> piece = chunk_.encode(n);
      if (!writer_.has_room(piece.size())) writer_.publish();
      if (writer_.has_room(piece.size())) {
        writer_.append(piece);
      } else {
        dropped_samples_ += n;
      }
    }
    // By time: a file once it holds kPublishSeconds of the stream, one device period. tarvo
    // waits for whole batches of samples, and the file that completes a batch comes at most
    // this long after its last sample: 40 ms files made transmit 25 ms slower than 20 ms
    // files, for a little less processor time (each file costs both programs a handful of
    // system calls, and the file system a new inode).
    if (writer_.staged_bytes() >= publish_bytes_) writer_.publish();
  }

  // Logs the drop and overrun counts when they have changed, at most once a second.
  void report(bool final) override {
    // The latest of the states the device thread left, read whole.
    CorrectionState states[kCorrectionStates];
    if (const size_t n = corrections_.pop(states, kCorrectionStates)) {
      correction_.update(states[n - 1], log());
    }
    unsigned overruns = device().xruns();
    unsigned overflows = ring_overflows_.load();
    if (!counts_.due({overruns, overflows, dropped_samples_}, final)) return;
    log().write("samples dropped (files not taken in time): " + std::to_string(dropped_samples_) +
                ", device overruns: " + std::to_string(overruns) +
                ", periods lost between threads: " + std::to_string(overflows) +
                ", files published: " + std::to_string(writer_.files_published()));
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
    if (!ring_.push_all(samples_.data(), n)) ring_overflows_.fetch_add(1);
    // The main thread is woken when there is a file's worth, not for every period.
    if (ring_.size() * protocol::kSampleBytes >= publish_bytes_) batch_.raise();
  }

  // The stream time one capture file covers at least before it is published.
  static constexpr double kPublishSeconds = 0.02;

  // From the device thread to the main thread: the samples, a wake-up for one reason (the ring
  // holds a file's worth) and a count of its own.
  SpscRing<Sample> ring_;
  Wakeup batch_;
  std::atomic<unsigned> ring_overflows_{0};
  // The frequency correction's state after each period, whole (a few periods' worth).
  static constexpr size_t kCorrectionStates = 4;
  SpscRing<CorrectionState> corrections_{kCorrectionStates};

  // The main thread's.
  ExchangeWriter writer_;
  ChunkEncoder chunk_;
  size_t publish_bytes_;
  size_t dropped_samples_ = 0;
  CounterReport counts_;
  CorrectionReport correction_;

  // The device thread's, built in prepare().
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
