// sndoutpt's signal path: the speech processor when the setup asks for one (the radio side),
// then the upconverter.
#pragma once

#include <complex>
#include <memory>

#include "daemon/tool_main.h"
#include "signal_path/speech_processor.h"
#include "signal_path/upconverter.h"

namespace sndtools {

class TransmitPath {
 public:
  // The processor, when there is one, works on the narrow band (the band filter's passband)
  // and holds the envelope a little under full scale, so that what the band filter regrows
  // still plays unclipped.
  static constexpr float kCeiling = 0.891f * Upconverter::kFullScale;  // -1 dB

  explicit TransmitPath(const WorkerSetup& setup);

  // Turns one sample into dec() values at the base rate, as Upconverter::process does.
  void process(std::complex<float> sample, float* out);
  void process(Sample sample, float* out);

  int dec() const { return upconverter_.dec(); }

  // How many samples the output lags the input: the processor's delay, 0 without one. At the
  // end of a pass that many zeros feed the last samples out.
  size_t delay() const { return processor_ ? processor_->delay() : 0; }

 private:
  std::unique_ptr<SpeechProcessor> processor_;
  Upconverter upconverter_;
};

}  // namespace sndtools
