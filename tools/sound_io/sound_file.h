// Sound files through libsndfile: reading one as mono audio at its own rate, writing mono audio
// at the base rate to a file that is complete and valid after every write, and a whole file
// read or written at once (float WAV) for the bench programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "signal_path/rate_converter.h"

struct sf_private_tag;

namespace sndtools {

class SoundFileReader {
 public:
  // The rates a sound file may claim, Hz: those the resampler to the base rate serves. A header
  // claiming more (or less) is refused, since the filters built for it grow with the rate.
  static constexpr int kMinRate = RateConverter::kMinRate;
  static constexpr int kMaxRate = RateConverter::kMaxRate;

  // Opens any format libsndfile reads at kMinRate..kMaxRate. Throws ToolError (a missing file
  // and a rate outside those among the reasons).
  explicit SoundFileReader(const std::string& path);
  ~SoundFileReader();
  SoundFileReader(const SoundFileReader&) = delete;
  SoundFileReader& operator=(const SoundFileReader&) = delete;

  int rate() const { return rate_; }                    // Hz
  int64_t frames() const { return frames_in_header_; }  // as the header claims them

  // Reads up to n frames as mono values (the channels averaged, full scale +-1) into out;
  // returns how many, 0 at the end. Throws ToolError.
  size_t read(float* out, size_t n);

 private:
  sf_private_tag* file_ = nullptr;
  std::string path_;
  int rate_ = 0;
  int channels_ = 1;
  int64_t frames_in_header_ = 0;
  std::vector<float> frames_;
};

// Replaces what is not a number in values by silence (0) and an infinite value by full scale
// of its sign (+-1), as a clipped sample; returns how many values were replaced.
size_t make_finite(float* values, size_t n);

// A whole sound file as its mono mix (full scale +-1) and its rate in Hz, read through
// SoundFileReader. Throws ToolError.
struct WholeSound {
  int rate = 0;
  std::vector<float> samples;
};

// The largest magnitude of a sample read whole: 10^6, 120 dB above full scale, beyond any
// sound a channel or a processor makes and far below where sums of squares overflow.
inline constexpr float kMaxWholeMagnitude = 1e6f;

// The longest sound read whole, in frames: 2^25, 11.6 minutes at 48 kHz (the bench's voices
// last seconds), 128 MiB as float samples.
inline constexpr int64_t kMaxWholeFrames = int64_t{1} << 25;

// Reads a whole file. Refused with a ToolError: a file that cannot be read, a rate outside
// SoundFileReader's, more than kMaxWholeFrames frames (by its header or as read), and a sample
// that is not a finite number (NaN or infinite) or beyond kMaxWholeMagnitude, which no measure
// or channel can work on.
WholeSound read_whole_sound_file(const std::string& path);

// Writes samples as a mono 32-bit float WAV at rate Hz, values kept as they are, beyond full
// scale too: the bench programs' output, which nothing they add may clip. The file is written
// under a temporary name beside path and renamed over path only once complete, so a failure
// (a full disk) leaves whatever stood at path as it was and removes the temporary. Throws
// ToolError.
void write_float_wav(const std::string& path, int rate, const std::vector<float>& samples);

// Refuses (a usage error) an output that is the input file itself, by its device and inode,
// whatever the spelling or link that names it. Nothing happens while output does not exist.
void refuse_output_over_input(const std::string& input, const std::string& output);

class SoundFileWriter {
 public:
  // Creates a mono file at rate Hz: FLAC for .flac, AIFF for .aiff/.aif, AU for .au, 16-bit WAV
  // otherwise. The header is brought up to date with every write, so the file is valid even if
  // the process is killed. Throws ToolError.
  SoundFileWriter(const std::string& path, int rate);
  ~SoundFileWriter();
  SoundFileWriter(const SoundFileWriter&) = delete;
  SoundFileWriter& operator=(const SoundFileWriter&) = delete;

  // Writes n values (full scale +-1). Throws ToolError.
  void write(const float* values, size_t n);

  // Finishes the file; later writes are errors. Throws ToolError.
  void close();

 private:
  sf_private_tag* file_ = nullptr;
  std::string path_;
};

}  // namespace sndtools
