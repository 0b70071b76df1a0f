// Test support for the suites that read sound files: a small 16-bit stereo WAV in a
// temporary file.
#pragma once

#include <sndfile.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// Writes the interleaved left/right frames at rate to a new temporary file and returns its
// path, or an empty string when the file cannot be made. The caller deletes it.
inline std::string writeStereoPcm16Wav(int rate, const std::vector<int16_t>& frames) {
  char path[] = "/tmp/tarvo_sound_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path, SFM_WRITE, &info);
  if (file == nullptr) {
    unlink(path);
    return {};
  }
  const sf_count_t count = static_cast<sf_count_t>(frames.size() / 2);
  const bool written = sf_writef_short(file, frames.data(), count) == count;
  sf_close(file);
  if (!written) {
    unlink(path);
    return {};
  }
  return path;
}
