// Sound files through libsndfile, opened by the exchange library's opens so that a FIFO or a
// device under the name is refused instead of blocking the start; whole files written under a
// temporary name and renamed into place.
#include "sound_io/sound_file.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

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
  frames_in_header_ = info.frames;
  if (rate_ <= 0 || channels_ <= 0) {
    sf_close(file_);
    throw ToolError("sound file " + path + " has no usable rate or channels");
  }
  if (rate_ < kMinRate || rate_ > kMaxRate) {
    sf_close(file_);
    throw ToolError("sound file " + path + " claims a sample rate of " + std::to_string(rate_) +
                    " Hz; " + std::to_string(kMinRate) + " to " + std::to_string(kMaxRate) +
                    " Hz are served");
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

size_t make_finite(float* values, size_t n) {
  size_t replaced = 0;
  for (size_t k = 0; k < n; ++k) {
    if (std::isfinite(values[k])) continue;
    values[k] = std::isnan(values[k]) ? 0.0f : std::copysign(1.0f, values[k]);
    ++replaced;
  }
  return replaced;
}

WholeSound read_whole_sound_file(const std::string& path) {
  SoundFileReader reader(path);
  const std::string too_long = "sound file " + path + " is longer than " +
                               std::to_string(kMaxWholeFrames) + " frames (" +
                               std::to_string(kMaxWholeFrames / reader.rate()) + " s at " +
                               std::to_string(reader.rate()) + " Hz), the most read whole";
  if (reader.frames() > kMaxWholeFrames) throw ToolError(too_long);
  WholeSound sound;
  sound.rate = reader.rate();
  std::vector<float> block(16384);
  while (const size_t n = reader.read(block.data(), block.size())) {
    for (size_t k = 0; k < n; ++k) {
      if (std::fabs(block[k]) <= kMaxWholeMagnitude) continue;  // false for NaN too
      const double at = static_cast<double>(sound.samples.size() + k) / sound.rate;
      char where[64];
      std::snprintf(where, sizeof where, " at %.3f s: refused", at);
      const std::string what = std::isnan(block[k])   ? "not a number (NaN)"
                               : std::isinf(block[k]) ? "infinite"
                                                      : "beyond +-1000000 (+120 dBFS)";
      throw ToolError("sound file " + path + " has a sample that is " + what + where);
    }
    if (sound.samples.size() + n > static_cast<size_t>(kMaxWholeFrames)) {
      throw ToolError(too_long);
    }
    sound.samples.insert(sound.samples.end(), block.begin(),
                         block.begin() + static_cast<std::ptrdiff_t>(n));
  }
  return sound;
}

namespace {

// Writes samples to path as a mono float WAV; the failure's words, empty on success.
std::string write_float_wav_to(const std::string& path, int rate,
                               const std::vector<float>& samples) {
  FileDescriptor fd;
  if (const int error = protocol::create_regular_for_writing(path, fd)) {
    return protocol::error_text(error);
  }
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open_fd(fd.get(), SFM_WRITE, &info, SF_TRUE);
  if (file == nullptr) return sf_strerror(nullptr);
  fd.release();  // libsndfile closes it now
  const auto n = static_cast<sf_count_t>(samples.size());
  std::string failure;
  if (sf_writef_float(file, samples.data(), n) != n) failure = sf_strerror(file);
  const int closed = sf_close(file);
  if (failure.empty() && closed != 0) failure = sf_error_number(closed);
  return failure;
}

}  // namespace

void write_float_wav(const std::string& path, int rate, const std::vector<float>& samples) {
  // What stands under the name must be a regular file (or nothing): a device or a FIFO there
  // would be replaced by the rename, not written.
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    throw ToolError(system_message("cannot create sound file", path, protocol::kNotRegularFile));
  }
  const std::string directory = directory_of(path);
  const std::string temporary =
      (directory == "/" ? "" : directory) + "/." + base_name_of(path) + ".part";
  // A leftover of an earlier run (or a link planted there) goes first: nothing is written
  // through it.
  protocol::remove_file(temporary);
  std::string failure = write_float_wav_to(temporary, rate, samples);
  if (failure.empty()) {
    std::filesystem::rename(temporary, path, error);
    if (error) failure = error.message();
  }
  if (!failure.empty()) {
    protocol::remove_file(temporary);
    throw ToolError("cannot write sound file " + path + ": " + failure);
  }
}

void refuse_output_over_input(const std::string& input, const std::string& output) {
  std::error_code error;
  if (std::filesystem::equivalent(input, output, error)) {
    throw usage_error("the output " + output + " is the input file " + input +
                      ": give the output another name");
  }
}

}  // namespace sndtools
