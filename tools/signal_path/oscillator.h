// The oscillator that turns a signal by the centre frequency: liquid-dsp's NCO keeps the phase
// (a 32-bit accumulator, so the frequency holds exactly over any length), and the phasors are
// taken from that phase. liquid-dsp's own sine table is good to only about -50 dB, which would
// leave spurs of out-of-band components inside the band; a sine and cosine for every value
// cost more than the rest of the signal path, so between two phases taken from the NCO the
// phasor turns by multiplication.
#pragma once

#include <cmath>
#include <complex>
#include <numbers>

#include "signal_path/liquid.h"

namespace sndtools {

class Oscillator {
 public:
  // step, start: the phase step per value and the phase of the first value, in turns.
  Oscillator(double step, double start)
      : nco_(nco_crcf_create(LIQUID_VCO)), turn_(std::polar(1.0, angle(step))) {
    nco_crcf_set_frequency(nco_, static_cast<float>(angle(step)));
    nco_crcf_set_phase(nco_, static_cast<float>(angle(start)));
  }
  ~Oscillator() { nco_crcf_destroy(nco_); }
  Oscillator(const Oscillator&) = delete;
  Oscillator& operator=(const Oscillator&) = delete;

  // e^(j phase), then one step on.
  std::complex<float> next() {
    // 64 turns by multiplication in double precision drift by less than 1e-13.
    if (left_ == 0) {
      phasor_ = std::polar(1.0, static_cast<double>(nco_crcf_get_phase(nco_)));
      left_ = 64;
    }
    auto phasor = std::complex<float>(phasor_);
    phasor_ *= turn_;
    --left_;
    nco_crcf_step(nco_);
    return phasor;
  }

 private:
  // An angle in radians in (-pi, pi] for a number of turns.
  static double angle(double turns) {
    turns -= std::floor(turns);
    if (turns > 0.5) turns -= 1;
    return 2 * std::numbers::pi * turns;
  }

  nco_crcf_s* nco_;
  std::complex<double> turn_;  // e^(j step)
  std::complex<double> phasor_;
  int left_ = 0;  // phasors to go before the next one is taken from the NCO
};

}  // namespace sndtools
