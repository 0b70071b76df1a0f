// sndoutpt's signal path: processor and upconverter.
#include "sndoutpt/transmit_path.h"

#include "signal_path/band_filter.h"

namespace sndtools {

TransmitPath::TransmitPath(const WorkerSetup& setup)
    : upconverter_(setup.rate, setup.options.dec, setup.options.fc) {
  if (setup.processor_db) {
    const double stream_rate = static_cast<double>(setup.rate) / setup.options.dec;
    processor_ = std::make_unique<SpeechProcessor>(
        stream_rate, band_edges(setup.rate, setup.options.dec).pass_hz, *setup.processor_db,
        kCeiling);
  }
}

void TransmitPath::process(std::complex<float> sample, float* out) {
  upconverter_.process(processor_ ? processor_->process(sample) : sample, out);
}

void TransmitPath::process(Sample sample, float* out) {
  // Without the processor the samples take the upconverter's own way, as they always have.
  if (!processor_) {
    upconverter_.process(sample, out);
    return;
  }
  process(std::complex<float>(static_cast<float>(sample.i), static_cast<float>(sample.q)), out);
}

}  // namespace sndtools
