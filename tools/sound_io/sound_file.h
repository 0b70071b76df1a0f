// Sound files through libsndfile: reading one as mono audio at its own rate, writing mono audio
// at the base rate to a file that is complete and valid after every write, and a whole file
// written at once as float WAV for the bench programs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct sf_private_tag;

namespace sndtools {

class SoundFileReader {
 public:
  // Opens any format libsndfile reads. Throws ToolError (a missing file among the reasons).
  explicit SoundFileReader(const std::string& path);
  ~SoundFileReader();
  SoundFileReader(const SoundFileReader&) = delete;
  SoundFileReader& operator=(const SoundFileReader&) = delete;

  int rate() const { return rate_; }  // Hz

  // Reads up to n frames as mono values (the channels averaged, full scale +-1) into out;
  // returns how many, 0 at the end. Throws ToolError.
  size_t read(float* out, size_t n);

 private:
  sf_private_tag* file_ = nullptr;
  std::string path_;
  int rate_ = 0;
  int channels_ = 1;
  std::vector<float> frames_;
};

// A whole sound file as its mono mix (full scale +-1) and its rate in Hz, read through
// SoundFileReader. Throws ToolError.
struct WholeSound {
  int rate = 0;
  std::vector<float> samples;
};
WholeSound read_whole_sound_file(const std::string& path);

// Creates (or empties) path and writes samples to it as a mono 32-bit float WAV at rate Hz,
// values kept as they are, beyond full scale too: the bench programs' output, which nothing
// they add may clip. On failure the partial file is removed. Throws ToolError.
void write_float_wav(const std::string& path, int rate, const std::vector<float>& samples);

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
