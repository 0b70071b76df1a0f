// The playback side of the exchange: taking whole files and joining them into samples.
#include "common/exchange_reader.h"

#include "common/posix_files.h"

namespace sndtools {

ExchangeReader::ExchangeReader(const std::string& file)
    : file_(file), watch_(file, DirWatch::Events::Appear) {}

bool ExchangeReader::take(std::vector<Sample>& samples) {
  std::optional<std::vector<uint8_t>> bytes = take_file(file_);
  if (!bytes) return false;
  ++taken_;
  for (uint8_t byte : *bytes) {
    partial_[partial_bytes_++] = byte;
    if (partial_bytes_ == kSampleBytes) {
      samples.push_back(decode_sample(partial_));
      partial_bytes_ = 0;
    }
  }
  return true;
}

}  // namespace sndtools
