// One FreeDV pass for the channel bench, through libcodec2's freedv API: "tx" turns speech
// into the modem signal, "rx" the (received) modem signal back into speech. Both files are
// raw mono signed 16-bit samples at the mode's rates (8000 Hz for 700D, 700E and 1600); the
// bench converts to and from its own rate with sox. Built by CMake into the build directory
// (TARVO_BUILD_FREEDV, on by default) only where pkg-config finds codec2.
//
//   freedv_pass tx|rx 700D|700E|1600 IN.raw OUT.raw
//
// The modes run with the library's defaults (clipping and filters as freedv_open sets them)
// but with the squelch off, so that a pass always gives a sound to score: a muted output has
// no intelligibility figure at all. tx pads the speech with silence to whole frames and adds
// one silent frame so the codec's delay is flushed; rx feeds the modem signal in the pieces
// freedv_nin asks for and then a second of silence, so the last frames are decoded too.

#include <freedv_api.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

std::vector<short> readRaw(const char* path) {
  std::vector<short> samples;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return samples;
  short buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, sizeof(short), 4096, f)) > 0) {
    samples.insert(samples.end(), buffer, buffer + got);
  }
  std::fclose(f);
  return samples;
}

bool writeRaw(const char* path, const std::vector<short>& samples) {
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(samples.data(), sizeof(short), samples.size(), f) == samples.size();
  return std::fclose(f) == 0 && ok;
}

int modeOf(const char* name) {
  if (std::strcmp(name, "700D") == 0) return FREEDV_MODE_700D;
  if (std::strcmp(name, "700E") == 0) return FREEDV_MODE_700E;
  if (std::strcmp(name, "1600") == 0) return FREEDV_MODE_1600;
  return -1;
}

std::vector<short> transmit(struct freedv* fdv, std::vector<short> speech) {
  const size_t frame = freedv_get_n_speech_samples(fdv);
  const size_t modemFrame = freedv_get_n_nom_modem_samples(fdv);
  speech.resize((speech.size() / frame + 2) * frame, 0);
  std::vector<short> modem(speech.size() / frame * modemFrame);
  for (size_t i = 0; i * frame < speech.size(); ++i) {
    freedv_tx(fdv, &modem[i * modemFrame], &speech[i * frame]);
  }
  return modem;
}

std::vector<short> receive(struct freedv* fdv, std::vector<short> modem) {
  modem.resize(modem.size() + freedv_get_modem_sample_rate(fdv), 0);
  std::vector<short> speech;
  std::vector<short> out(freedv_get_n_max_speech_samples(fdv));
  size_t at = 0;
  for (size_t nin = freedv_nin(fdv); at + nin <= modem.size(); nin = freedv_nin(fdv)) {
    const int got = freedv_rx(fdv, out.data(), &modem[at]);
    speech.insert(speech.end(), out.begin(), out.begin() + got);
    at += nin;
  }
  return speech;
}

}  // namespace

int main(int argc, char** argv) {
  const bool tx = argc == 5 && std::strcmp(argv[1], "tx") == 0;
  const bool rx = argc == 5 && std::strcmp(argv[1], "rx") == 0;
  const int mode = argc == 5 ? modeOf(argv[2]) : -1;
  if (!(tx || rx) || mode < 0) {
    std::fprintf(stderr, "usage: freedv_pass tx|rx 700D|700E|1600 IN.raw OUT.raw\n");
    return 2;
  }
  struct freedv* fdv = freedv_open(mode);
  if (fdv == nullptr) {
    std::fprintf(stderr, "freedv_pass: freedv_open(%s) failed\n", argv[2]);
    return 1;
  }
  freedv_set_squelch_en(fdv, 0);
  const std::vector<short> in = readRaw(argv[3]);
  const std::vector<short> out = tx ? transmit(fdv, in) : receive(fdv, in);
  freedv_close(fdv);
  if (in.empty() || !writeRaw(argv[4], out)) {
    std::fprintf(stderr, "freedv_pass: cannot read %s or write %s\n", argv[3], argv[4]);
    return 1;
  }
  return 0;
}
