// Reading a sound file through libsndfile into a mono float buffer.
#include "sound_file.h"

#include <sndfile.h>

#include <memory>

#include "measure_error.h"

namespace measure {

Sound readSound(const std::string& path) {
  SF_INFO info{};
  std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(sf_open(path.c_str(), SFM_READ, &info),
                                                   sf_close);
  if (!file) throw MeasureError(path + ": " + sf_strerror(nullptr));
  if (info.channels < 1 || info.samplerate < 1) throw MeasureError(path + ": no audio in it");

  Sound sound;
  sound.rate = info.samplerate;
  const int channels = info.channels;
  std::vector<float> block(4096 * static_cast<size_t>(channels));
  for (;;) {
    const sf_count_t frames = sf_readf_float(file.get(), block.data(), 4096);
    if (frames <= 0) break;
    for (sf_count_t f = 0; f < frames; ++f) {
      float sum = 0.0f;
      for (int c = 0; c < channels; ++c) sum += block[static_cast<size_t>(f * channels + c)];
      sound.samples.push_back(sum / static_cast<float>(channels));
    }
  }
  if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
    throw MeasureError(path + ": " + sf_strerror(file.get()));
  }
  return sound;
}

}  // namespace measure
