// The work of a sndinput background process: device capture paced by the device; the choice
// between it and file capture (file_capture.h).
#include "sndinput/capture_workers.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "base/spsc_ring.h"
#include "base/tool_error.h"
#include "daemon/device_report.h"
#include "protocol/sample_codec.h"
#include "signal_path/downconverter.h"
#include "sndinput/chunk_encoder.h"
#include "sndinput/exchange_writer.h"
#include "sndinput/file_capture.h"
#include "sound_io/device_thread.h"
#include "sound_io/pcm_device.h"
#include "sound_io/reopening_device.h"

namespace sndtools {
namespace {

// A sound device, captured by a thread of its own that mixes, filters and decimates each
// period and hands the samples over through a ring. This thread publishes them by time, not by
// count: what the device periods bring goes into the staging file, in pieces of a chunk at
// most, and a file is published once it covers 20 ms of the stream and the previous file has
// been taken; while it has not, the stage grows to the largest file allowed, and pieces that
// find no room are dropped. A device that goes away is opened again every second.
class DeviceCapture : public Worker {
 public:
  DeviceCapture(const WorkerSetup& setup, ToolLog& log)
      : log_(log),
        setup_(setup),
        pcm_(
            setup.endpoint.name, PcmDevice::Direction::Capture, setup.rate,
            [this] { return device_.halting(); }, wakeup_),
        ring_(static_cast<size_t>(setup.rate)),  // a second or more of the stream
        writer_(setup.options.file,
                static_cast<size_t>(setup.options.chunk) * protocol::kSampleBytes,
                static_cast<size_t>(setup.options.maxsize)),
        chunk_(static_cast<size_t>(setup.options.chunk)),
        publish_bytes_(protocol::kSampleBytes *
                       std::max<size_t>(1, static_cast<size_t>(kPublishSeconds * setup.rate /
                                                               setup.options.dec))) {
    log_.write("source: " + pcm_.description());
  }

  int run(StopSignals& stop) override {
    // The filters are designed once the start command has returned.
    downconverter_ = std::make_unique<Downconverter>(
        setup_.rate, setup_.options.dec, setup_.options.fc, Downconverter::level_for(setup_.side));
    device_.start([this] { capture(); }, wakeup_);
    exchange(stop);
    device_.halt();
    log_counts(true);
    if (device_.failed()) throw ToolError("sound device failed: " + device_.error());
    return 0;
  }

 private:
  void exchange(StopSignals& stop) {
    for (;;) {
      // The directory's events wake this thread only while a file waits to be published: the
      // other programs' files come and go in the same directory some hundred times a second,
      // and each wake-up costs more than the rest of the work. Events that came meanwhile are
      // read at every wake-up, so none pile up.
      const bool publish_waits = writer_.staged_bytes() >= publish_bytes_;
      unsigned ready =
          wait_readable({stop.fd(), wakeup_.fd(), publish_waits ? writer_.watch_fd() : -1});
      if ((ready & 1u) != 0 || device_.failed()) return;
      writer_.on_watch_event();
      if ((ready & 2u) != 0) wakeup_.clear();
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
      report_device(pcm_, setup_.endpoint.name, device_events_, log_);
      log_counts(false);
    }
  }

  // The device thread: no allocation, no locks.
  void capture() {
    std::vector<float> period(pcm_.period_frames());
    std::vector<Sample> samples(period.size() / static_cast<size_t>(downconverter_->dec()) + 1);
    while (!device_.halting()) {
      pcm_.read_period(period.data());
      size_t n = downconverter_->process(period.data(), period.size(), samples.data());
      if (!ring_.push_all(samples.data(), n)) ring_overflows_.fetch_add(1);
      // The main thread is woken when there is a file's worth, not for every period.
      if (ring_.size() * protocol::kSampleBytes >= publish_bytes_) wakeup_.raise();
    }
  }

  // Logs the drop and overrun counts when they have changed, at most once a second.
  void log_counts(bool final) {
    unsigned overruns = pcm_.xruns();
    unsigned overflows = ring_overflows_.load();
    if (!counts_.due({overruns, overflows, dropped_samples_}, final)) return;
    log_.write("samples dropped (files not taken in time): " + std::to_string(dropped_samples_) +
               ", device overruns: " + std::to_string(overruns) +
               ", periods lost between threads: " + std::to_string(overflows) +
               ", files published: " + std::to_string(writer_.files_published()));
  }

  // The stream time one capture file covers at least before it is published.
  static constexpr double kPublishSeconds = 0.02;

  ToolLog& log_;
  WorkerSetup setup_;
  ReopeningDevice pcm_;
  std::unique_ptr<Downconverter> downconverter_;
  SpscRing<Sample> ring_;
  Wakeup wakeup_;
  ExchangeWriter writer_;
  ChunkEncoder chunk_;
  size_t publish_bytes_;
  std::atomic<unsigned> ring_overflows_{0};
  size_t dropped_samples_ = 0;
  ReopeningDevice::Events device_events_;
  CounterReport counts_;
  DeviceThread device_;  // last: it ends before the members it uses go
};

}  // namespace

std::unique_ptr<Worker> open_capture(const WorkerSetup& setup, ToolLog& log) {
  if (setup.endpoint.kind == Endpoint::Kind::File) {
    return open_file_capture(setup, log);
  }
  return std::make_unique<DeviceCapture>(setup, log);
}

}  // namespace sndtools
