// sndinput's work on a sound file: whole chunks staged and published as fast as they are taken,
// then the end told once the reader has taken the last file.
#include "sndinput/file_capture.h"

#include <algorithm>
#include <string>

#include "base/tool_error.h"
#include "protocol/sample_codec.h"
#include "signal_path/downconverter.h"
#include "sndinput/chunk_encoder.h"
#include "sndinput/correction_report.h"
#include "sndinput/exchange_writer.h"
#include "sound_io/file_source.h"
#include "sound_io/sound_file.h"
#include "sound_io/wakeup.h"

namespace sndtools {
namespace {

// A sound file, delivered as fast as the exchange takes its files: the stage fills up to the
// largest file allowed and is published as soon as the previous file has been taken. Once the
// last file has been taken too, setup.through() tells whoever waits for the end.
class FileCapture : public Worker {
 public:
  FileCapture(const WorkerSetup& setup, ToolLog& log)
      : log_(log),
        setup_(setup),
        file_(std::make_unique<SoundFileReader>(setup.endpoint.name)),
        writer_(setup.options.file,
                static_cast<size_t>(setup.options.chunk) * protocol::kSampleBytes,
                static_cast<size_t>(setup.options.maxsize)),
        chunk_(static_cast<size_t>(setup.options.chunk)) {
    // A rate the resampler does not serve is refused by the reader, here, while the start
    // command still waits, not in the background process.
    log_.write("source: sound file " + setup.endpoint.name + " at " +
               std::to_string(file_->rate()) + " Hz");
  }

  int run(StopSignals& stop) override {
    // The filters are designed once the start command has returned.
    FileSource source(std::move(file_), setup_.rate, setup_.options.dec, setup_.options.fc,
                      setup_.side, setup_.frequency_correction);
    bool last = false;
    while (!last) {
      size_t filled = 0;
      while (filled < chunk_.size() && !source.finished()) {
        filled += source.read(chunk_.samples() + filled, chunk_.size() - filled);
      }
      if (source.corrector()) correction_.update(state_of(*source.corrector()), log_);
      if (source.non_finite() != 0 && !non_finite_told_) {
        log_.write(
            "the sound file has samples that are not finite numbers: NaN taken as "
            "silence, infinite values as full scale");
        non_finite_told_ = true;
      }
      if (filled == 0) break;
      last = source.finished();
      std::fill(chunk_.samples() + filled, chunk_.samples() + chunk_.size(), Sample{});
      if (stop.take() != 0 || !wait_for_room(stop)) return finish(true);
      writer_.append(chunk_.encode());
      ++chunks_;
      // The next chunk is only a computation away: publish full files, fewer of them.
    }
    while (!writer_.publish()) {
      if (!wait_for_change(stop)) return finish(true);
    }
    // Through once the reader has taken the last file too: until then it may still be lost
    // with the exchange directory, and whoever waits for the end would find it unread.
    while (writer_.published_file_waits()) {
      if (!wait_for_change(stop)) return finish(true);
    }
    log_.write("the file and its second of silence are through: " + std::to_string(chunks_) +
               " chunks in " + std::to_string(writer_.files_published()) + " files, all taken");
    setup_.through();
    // Nothing more to produce: wait to be stopped.
    wait_readable({stop.fd()});
    return finish(false);
  }

 private:
  // Waits for the published file to vanish or a stop signal; false on a stop signal.
  bool wait_for_change(StopSignals& stop) {
    unsigned ready = wait_readable({stop.fd(), writer_.watch_fd()});
    if ((ready & 1u) != 0) return false;
    writer_.on_watch_event();
    return true;
  }

  bool wait_for_room(StopSignals& stop) {
    while (!writer_.has_room()) {
      if (writer_.publish()) break;
      if (!wait_for_change(stop)) return false;
    }
    return true;
  }

  int finish(bool early) {
    if (early) {
      log_.write("stopped after " + std::to_string(chunks_) + " chunks in " +
                 std::to_string(writer_.files_published()) + " files");
    }
    return 0;
  }

  ToolLog& log_;
  WorkerSetup setup_;
  std::unique_ptr<SoundFileReader> file_;
  ExchangeWriter writer_;
  ChunkEncoder chunk_;
  CorrectionReport correction_;
  size_t chunks_ = 0;
  bool non_finite_told_ = false;
};

}  // namespace

std::unique_ptr<Worker> open_file_capture(const WorkerSetup& setup, ToolLog& log) {
  return std::make_unique<FileCapture>(setup, log);
}

}  // namespace sndtools
