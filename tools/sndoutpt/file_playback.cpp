// sndoutpt's file sink: the samples written into a sound file as the files arrive; the
// push-to-talk keyed at start, kept while there is something to play and released before the
// sink closes.
#include "sndoutpt/file_playback.h"

#include <algorithm>
#include <complex>
#include <string>
#include <vector>

#include "ptt/ptt_session.h"
#include "sndoutpt/exchange_reader.h"
#include "sndoutpt/transmit_path.h"
#include "sound_io/sound_file.h"
#include "sound_io/wakeup.h"

namespace sndtools {
namespace {

using PttClock = PttSession::Clock;

// A sound file, written as the samples arrive; it is finished when the process is stopped.
class FileSink : public Worker {
 public:
  FileSink(const WorkerSetup& setup, ToolLog& log)
      : log_(log),
        setup_(setup),
        reader_(setup.options.file, log),
        file_(setup.endpoint.name, setup.rate),
        chunk_(static_cast<size_t>(setup.options.chunk)),
        audio_(chunk_ * static_cast<size_t>(setup.options.dec)),
        ptt_(setup.ptt, [&log](const std::string& line) { log.write(line); }) {
    ptt_.set_fault([&log](const std::string& line) { log.alert(line); });
    ptt_.set_left_keyed(setup.left_keyed);
    log_.write("sink: sound file " + setup.endpoint.name);
  }

  int run(StopSignals& stop) override {
    try {
      // The filters are designed once the start command has returned.
      path_ = std::make_unique<TransmitPath>(setup_);
      lead_ = path_->delay();
      for (;;) {
        take_all();
        PttClock::time_point now = PttClock::now();
        ptt_.update(false, now);
        unsigned ready =
            wait_readable({stop.fd(), reader_.watch_fd()}, reader_.wait_ms(now, ptt_.wait_ms(now)));
        if ((ready & 1u) != 0) break;
        if ((ready & 2u) != 0) reader_.on_watch_event();
      }
    } catch (...) {
      ptt_.release();
      throw;
    }
    flush();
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
      for (size_t start = 0; start < samples_.size(); start += chunk_) {
        size_t n = std::min(chunk_, samples_.size() - start);
        write(n, [&](size_t k, float* out) { path_->process(samples_[start + k], out); });
      }
      samples_.clear();
      ptt_.update(true, PttClock::now());
    }
  }

  // Feeds the signal path's delay out with zeros, so that the file ends with the last sample
  // taken, as long as without the processor.
  void flush() {
    for (size_t left = path_ ? path_->delay() : 0; left > 0;) {
      size_t n = std::min(chunk_, left);
      write(n, [&](size_t, float* out) { path_->process(std::complex<float>(), out); });
      left -= n;
    }
  }

  // Runs n samples through the path (make(k, out) puts sample k's values at out) and writes
  // them, less the first lead_ of the file: the path's delay, which holds nothing taken yet.
  template <typename Make>
  void write(size_t n, Make make) {
    const size_t dec = static_cast<size_t>(path_->dec());
    for (size_t k = 0; k < n; ++k) make(k, &audio_[k * dec]);
    const size_t skipped = std::min(lead_, n);
    lead_ -= skipped;
    file_.write(audio_.data() + skipped * dec, (n - skipped) * dec);
    written_ += n - skipped;
  }

  ToolLog& log_;
  WorkerSetup setup_;
  ExchangeReader reader_;
  SoundFileWriter file_;
  std::unique_ptr<TransmitPath> path_;
  size_t chunk_;
  std::vector<Sample> samples_;
  std::vector<float> audio_;
  size_t written_ = 0;
  size_t lead_ = 0;  // samples of the path's delay still to be left out of the file
  PttSession ptt_;   // last: keyed once the sink is open, released before it closes
};

}  // namespace

std::unique_ptr<Worker> open_file_playback(const WorkerSetup& setup, ToolLog& log) {
  return std::make_unique<FileSink>(setup, log);
}

}  // namespace sndtools
