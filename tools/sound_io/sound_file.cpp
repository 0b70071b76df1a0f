// Sound files through libsndfile, opened by the exchange library's opens so that a FIFO or a
// device under the name is refused instead of blocking the start.
#include "sound_io/sound_file.h"

#include <sndfile.h>

#include <cstdio>

#include "base/ascii_case.h"
#include "base/posix_files.h"
#include "base/tool_error.h"

namespace sndtools {
namespace {

int format_for(const std::string& path) {
  auto ends_with = [&](std::string_view suffix) {
    return path.size() >= suffix.size() &&
           equals_ignoring_case(std::string_view(path).substr(path.size() - suffix.size()), suffix);
  };
  if (ends_with(".flac")) return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  if (ends_with(".aiff") || ends_with(".aif")) return SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
  if (ends_with(".au")) return SF_FORMAT_AU | SF_FORMAT_PCM_16;
  return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
}

}  // namespace

SoundFileReader::SoundFileReader(const std::string& path) : path_(path) {
  FileDescriptor fd;
  if (const int error = protocol::open_regular_for_reading(path, protocol::Links::Followed, fd)) {
    throw ToolError(system_message("cannot open sound file", path, error));
  }
  SF_INFO info{};
  file_ = sf_open_fd(fd.get(), SFM_READ, &info, SF_TRUE);
  if (file_ != nullptr) fd.release();  // libsndfile closes it now
  if (file_ == nullptr) {
    throw ToolError("cannot open sound file " + path + ": " + sf_strerror(nullptr));
  }
  rate_ = info.samplerate;
  channels_ = info.channels;
  if (rate_ <= 0 || channels_ <= 0) {
    sf_close(file_);
    throw ToolError("sound file " + path + " has no usable rate or channels");
  }
}

SoundFileReader::~SoundFileReader() {
  sf_close(file_);
}

size_t SoundFileReader::read(float* out, size_t n) {
  frames_.resize(n * static_cast<size_t>(channels_));
  sf_count_t got = sf_readf_float(file_, frames_.data(), static_cast<sf_count_t>(n));
  if (got < 0) throw ToolError("cannot read sound file " + path_ + ": " + sf_strerror(file_));
  auto frames = static_cast<size_t>(got);
  for (size_t k = 0; k < frames; ++k) {
    float sum = 0;
    for (int c = 0; c < channels_; ++c) sum += frames_[k * static_cast<size_t>(channels_) + c];
    out[k] = sum / static_cast<float>(channels_);
  }
  return frames;
}

SoundFileWriter::SoundFileWriter(const std::string& path, int rate) : path_(path) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = format_for(path);
  FileDescriptor fd;
  if (const int error = protocol::create_regular_for_writing(path, fd)) {
    throw ToolError(system_message("cannot create sound file", path, error));
  }
  file_ = sf_open_fd(fd.get(), SFM_WRITE, &info, SF_TRUE);
  if (file_ != nullptr) fd.release();
  if (file_ == nullptr) {
    throw ToolError("cannot create sound file " + path + ": " + sf_strerror(nullptr));
  }
  sf_command(file_, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
  sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

SoundFileWriter::~SoundFileWriter() {
  if (file_ != nullptr) sf_close(file_);
}

void SoundFileWriter::write(const float* values, size_t n) {
  if (file_ == nullptr) throw ToolError("sound file " + path_ + " is already closed");
  if (sf_write_float(file_, values, static_cast<sf_count_t>(n)) != static_cast<sf_count_t>(n)) {
    throw ToolError("cannot write sound file " + path_ + ": " + sf_strerror(file_));
  }
}

void SoundFileWriter::close() {
  if (file_ == nullptr) return;
  int result = sf_close(file_);
  file_ = nullptr;
  if (result != 0)
    throw ToolError("cannot finish sound file " + path_ + ": " + sf_error_number(result));
}

WholeSound read_whole_sound_file(const std::string& path) {
  SoundFileReader reader(path);
  WholeSound sound;
  sound.rate = reader.rate();
  std::vector<float> block(16384);
  while (const size_t n = reader.read(block.data(), block.size())) {
    sound.samples.insert(sound.samples.end(), block.begin(),
                         block.begin() + static_cast<std::ptrdiff_t>(n));
  }
  return sound;
}

void write_float_wav(const std::string& path, int rate, const std::vector<float>& samples) {
  FileDescriptor fd;
  if (const int error = protocol::create_regular_for_writing(path, fd)) {
    throw ToolError(system_message("cannot create sound file", path, error));
  }
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open_fd(fd.get(), SFM_WRITE, &info, SF_TRUE);
  if (file == nullptr) {
    std::remove(path.c_str());
    throw ToolError("cannot create sound file " + path + ": " + sf_strerror(nullptr));
  }
  fd.release();  // libsndfile closes it now
  const auto n = static_cast<sf_count_t>(samples.size());
  std::string failure;
  if (sf_writef_float(file, samples.data(), n) != n) failure = sf_strerror(file);
  const int closed = sf_close(file);
  if (failure.empty() && closed != 0) failure = sf_error_number(closed);
  if (!failure.empty()) {
    std::remove(path.c_str());
    throw ToolError("cannot write sound file " + path + ": " + failure);
  }
}

}  // namespace sndtools
