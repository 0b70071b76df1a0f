// A sound file as a source of samples, followed by one second of silence.
#include "sound_io/file_source.h"

#include <algorithm>

namespace sndtools {
namespace {

// Pulls the file through the filters on demand: read() hands out pending_ and, once that is
// drained, has refill() push further blocks through resampling, mixing and decimation. The closing
// silence takes the same path.
constexpr size_t kBlockFrames = 4096;

}  // namespace

// file_ and downconverter_ must stay declared before the members initialised from them, since
// declaration order decides.
FileSource::FileSource(std::unique_ptr<SoundFileReader> file, int rate, int dec, double fc,
                       protocol::Side side, bool correct)
    : file_(std::move(file)),
      downconverter_(rate, dec, fc, side),
      corrector_(correct ? std::make_unique<FrequencyCorrector>(downconverter_) : nullptr),
      silence_left_(static_cast<size_t>(file_->rate())),
      frames_(kBlockFrames) {
  if (file_->rate() != rate) {
    converter_ = std::make_unique<RateConverter>(file_->rate(), rate);
    converted_.resize(converter_->max_output(kBlockFrames));
  }
}

void FileSource::refill() {
  pending_.clear();
  next_ = 0;
  // A block may leave the filters without a sample, so the loop goes on until one appears or the
  // silence is spent.
  while (pending_.empty() && !(ended_ && silence_left_ == 0)) {
    size_t n = 0;
    if (!ended_) {
      n = file_->read(frames_.data(), kBlockFrames);
      ended_ = n == 0;
      // Before the filters, through which one NaN would spread to everything after it.
      non_finite_ += make_finite(frames_.data(), n);
    }
    if (ended_) {
      // Counted before conversion: at 44100 Hz, ten blocks of 4096 frames, then one of 3140.
      n = std::min(kBlockFrames, silence_left_);
      std::fill_n(frames_.begin(), n, 0.0f);
      silence_left_ -= n;
    }
    const float* values = frames_.data();
    if (converter_) {
      n = converter_->process(frames_.data(), n, converted_.data());
      values = converted_.data();
    }
    // Room for the rounded-up count, then cut to what was written: 4096 values at dec 3 get 1366
    // places.
    pending_.resize((n + downconverter_.dec() - 1) / downconverter_.dec());
    pending_.resize(corrector_ ? corrector_->process(downconverter_, values, n, pending_.data())
                               : downconverter_.process(values, n, pending_.data()));
  }
}

size_t FileSource::read(Sample* out, size_t n) {
  if (next_ == pending_.size()) refill();
  // A short count only means that pending_ ran out, not that the source is finished.
  size_t count = std::min(n, pending_.size() - next_);
  std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(next_), count, out);
  next_ += count;
  return count;
}

}  // namespace sndtools
