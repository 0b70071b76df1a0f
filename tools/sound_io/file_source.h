// A sound file as a source of samples: read, resampled to the base rate when it has another,
// mixed down and decimated; a value that is not a number is taken as silence, an infinite one as
// full scale of its sign (a clipped sample). After the file's end one second of silence follows,
// so that what the filters (and whatever takes the stream) still hold comes through; then it is
// finished.
#pragma once

#include <memory>
#include <vector>

#include "signal_path/downconverter.h"
#include "signal_path/frequency_corrector.h"
#include "signal_path/rate_converter.h"
#include "sound_io/sound_file.h"

namespace sndtools {

class FileSource {
 public:
  // file: an open sound file; rate: base rate in Hz; dec, fc, side: as for Downconverter;
  // correct: whether the received band's offset is followed (FrequencyCorrector).
  FileSource(std::unique_ptr<SoundFileReader> file, int rate, int dec, double fc,
             protocol::Side side, bool correct = false);

  // Writes up to n samples to out and returns how many; 0 only once finished. Throws ToolError.
  size_t read(Sample* out, size_t n);

  // The frequency correction; null when the band is not followed.
  const FrequencyCorrector* corrector() const { return corrector_.get(); }

  // How many of the file's values so far were not finite numbers (and replaced).
  size_t non_finite() const { return non_finite_; }

  bool finished() const { return ended_ && silence_left_ == 0 && next_ == pending_.size(); }

 private:
  void refill();

  std::unique_ptr<SoundFileReader> file_;
  std::unique_ptr<RateConverter> converter_;  // absent when the file is at the base rate
  Downconverter downconverter_;
  std::unique_ptr<FrequencyCorrector> corrector_;
  bool ended_ = false;
  size_t silence_left_;  // frames at the file's rate
  std::vector<float> frames_;
  std::vector<float> converted_;
  std::vector<Sample> pending_;
  size_t next_ = 0;
  size_t non_finite_ = 0;
};

}  // namespace sndtools
