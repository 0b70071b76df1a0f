// Capture signal path: real audio at the base rate, band-pass filtered around the centre
// frequency (the band filter shifted there, computed only for the values kept), decimated,
// mixed down by the centre frequency (an NCO at the stream rate) and scaled to 16-bit samples.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

#include "protocol/sample_codec.h"
#include "protocol/tool_protocol.h"
#include "signal_path/band_filter.h"
#include "signal_path/oscillator.h"

namespace sndtools {

using protocol::Sample;

class Downconverter {
 public:
  // Gain staging of the whole chain, followed with a full-scale tone (+-1 in the sound files
  // and devices) and tarvo's engine between the tools, which clips at +-20000:
  //   transmit: voice --sndinput--> 8192 --tarvo x2.39 (ripple peaks 2.44)--> <= 20000
  //             --sndoutpt, 20000 is full scale--> narrow band at up to full scale
  //   receive:  narrow band --sndinput--> 20000 --tarvo x0.80 (ripple peaks 1.00)--> <= 20000
  //             --sndoutpt, 20000 is full scale--> voice at 0.8 of full scale on the average
  // Each capture brings a full-scale tone just up to the clip after the gain of the direction
  // its side feeds, and each playback makes the clip full scale: nothing clips on the way for
  // any input within full scale, and a round trip keeps a tone within 2 dB of its level
  // (speech, whose grains add up to less than a tone's, within about 4 dB).
  static constexpr float kVoiceLevel = 8192.0f;  // the voice side feeds transmit
  static constexpr float kRadioLevel = float{protocol::kClipLevel};  // the radio side feeds receive

  // The level for the side the capture faces.
  static constexpr float level_for(protocol::Side side) {
    return side == protocol::Side::Voice ? kVoiceLevel : kRadioLevel;
  }

  // The band filter's phase for a side. The voice side's is minimum phase: it delays the
  // voice band by 0.8 ms at its centre and 3 ms at its edges, where the linear-phase filter
  // delays all of it by 8.9 ms, and that spread is heard as it is. The radio side's stays linear
  // phase: receive stretches the narrow band by the factor, and a spread of delays with it
  // (7 ms at dec 12 would become 20 ms at the voice band's edges).
  static constexpr BandPhase phase_for(protocol::Side side) {
    return side == protocol::Side::Voice ? BandPhase::Minimum : BandPhase::Linear;
  }

  // rate: base rate in Hz; dec: decimation factor, 2..1024; fc: centre frequency in Hz, >= 0;
  // level: the magnitude of the samples that a full-scale tone in the band becomes, > 0;
  // phase: the band filter's.
  Downconverter(int rate, int dec, double fc, float level, BandPhase phase = BandPhase::Linear);
  // The capture of a side: its level and its filter's phase.
  Downconverter(int rate, int dec, double fc, protocol::Side side)
      : Downconverter(rate, dec, fc, level_for(side), phase_for(side)) {}

  // Takes n real values at the base rate (full scale +-1) and writes one sample for every dec
  // values taken, (n + dec - 1) / dec at most; returns how many it wrote. Each sample is made
  // of the last of its dec values, at once: the samples lag the audio by the band filter's
  // delay() alone. Does not allocate.
  size_t process(const float* in, size_t n, Sample* out);

  // Moves the band taken, and the mix-down with it, to fc + hz (|hz| well below fc): the
  // samples that follow turn on from the phase the last one reached, so a shift that changes
  // in small steps changes the stream smoothly. The band filter follows in steps of
  // kFilterStepHz, each a few microseconds of work.
  void set_shift(double hz);
  double shift() const { return shift_hz_; }
  static constexpr double kFilterStepHz = 0.25;

  int rate() const { return rate_; }
  int dec() const { return dec_; }
  double fc() const { return fc_; }
  // The band filter before its shift to the centre: band_filter(rate(), dec(), phase).
  const std::vector<float>& low_pass() const { return low_pass_; }
  // The band filter's delay at the band's centre, in values at the base rate.
  double delay() const { return delay_; }

 private:
  // The band-pass output for the newest value: the taps (reversed, so that the oldest value
  // meets the last tap) against the window of the last length_ values.
  std::complex<float> filtered() const;
  // The band-pass taps around fc + hz, reversed, into re_ and im_.
  void place_filter(double hz);

  int rate_;
  int dec_;
  double fc_;
  float level_;
  std::vector<float> low_pass_;  // the band filter before its shift to the centre
  double delay_;                 // its delay at the band's centre
  size_t length_;                // taps of the band filter
  std::vector<float> re_;        // the band-pass taps reversed, real parts
  std::vector<float> im_;        // and imaginary parts
  std::vector<float> audio_;     // the last length_ values twice over (a ring whose window is
                                 // always contiguous): value k at k % length_ and beyond
  size_t newest_ = 0;            // place of the next value in the ring's first half
  size_t counted_ = 0;           // values taken since the last sample was made, < dec
  Oscillator oscillator_;        // at the stream rate
  // The shift: its own turn per sample on top of the oscillator's, from 0 Hz until it is set.
  double shift_hz_ = 0;
  double filter_shift_hz_ = 0;  // where the band filter was last placed
  std::complex<double> shift_phasor_ = 1;
  std::complex<double> shift_turn_ = 1;
  unsigned shift_turns_ = 0;  // turns since shift_phasor_ was last brought back to magnitude 1
};

}  // namespace sndtools
