// The speech processor of the transmit side: raises the average power of a band of complex
// baseband speech for the same peak, and keeps it inside the band.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

#include "analysis/fft.h"

namespace sndtools {

// A syllabic level control that looks ahead brings the talker's loud syllables to a level the
// amount sets, a look-ahead limiter holds |z| (between the samples too) under the ceiling with
// a smooth gain, a low-pass keeps the result inside the band, an equaliser takes the limiter's
// products back out of the band's weak parts (its long-term spectrum there back to the
// input's), and a second limiter takes off the peaks the low-pass and the equaliser regrew.
class SpeechProcessor {
 public:
  // The amount is how hard the limiter is driven: the power of the loud syllables is brought
  // to kCleanLoudDb + amount against the ceiling's, in dB. At kCleanLoudDb speech peaks about at
  // the ceiling; each dB of amount beyond it is up to a dB more average power for the same
  // peak, less what the limiter takes off.
  static constexpr double kMinAmountDb = 1;
  static constexpr double kMaxAmountDb = 24;
  static constexpr double kDefaultAmountDb = 16;
  static constexpr double kCleanLoudDb = -14;
  // The most the loud syllables are raised by to get there, dB.
  static constexpr double kMaxMakeupDb = 30;
  // Envelopes this far below the ceiling and lower get no gain at all, and the gain grows by
  // a dB for each dB above it, so that silence and the noise of pauses stay where they were.
  static constexpr double kNoiseFloorDb = -50;

  // rate: sample rate in Hz (> 0); band_hz: the band's half-width around 0 Hz, in Hz (above 0,
  // below rate / 2): the output stays within +-band_hz and is stopped 60 dB from 1.2 band_hz
  // (or rate / 2, whichever is lower); amount_db: kMinAmountDb..kMaxAmountDb; ceiling: the
  // largest |z| of the output (> 0), in the units of the input.
  SpeechProcessor(double rate, double band_hz, double amount_db, float ceiling);

  // Takes one sample and returns the sample delay() before it, processed. Does not allocate.
  std::complex<float> process(std::complex<float> x);

  // How many samples the output lags the input.
  size_t delay() const {
    return ahead_.size() + 2 * (window_ - 1 + kPeakReach) + (taps_.size() - 1) / 2 +
           equaliser_.delay();
  }

 private:
  // Samples on either side of an interval that the estimate of its peaks takes in.
  static constexpr size_t kPeakReach = 8;

  // The peak of |z| around each sample, its own and those between it and its neighbours,
  // where the band-limited signal the upconverter makes of the samples may rise above both:
  // interpolated at quarters of a sample by a Kaiser-windowed sinc over 2 kPeakReach samples.
  class PeakEstimator {
   public:
    PeakEstimator();
    struct Peaked {
      std::complex<float> sample;  // the sample kPeakReach before the one given
      float peak;                  // the largest |z| within half a sample of it
    };
    Peaked process(std::complex<float> x);

   private:
    static constexpr size_t kSpan = 2 * kPeakReach;
    // Taps for the points a quarter, a half and three quarters past a sample, oldest first.
    std::vector<std::vector<float>> taps_;
    std::vector<std::complex<float>> history_;  // the last kSpan samples, twice over
    size_t newest_ = 0;
    float previous_ = 0;  // the largest |z| between the sample before and the one given
  };

  // A look-ahead limiter: the gain each sample needs to stay under the ceiling, its least over
  // the next window samples, averaged over a window; the average at a sample never exceeds
  // what that sample needs, and it moves smoothly.
  class Limiter {
   public:
    Limiter(size_t window, float ceiling);
    // The sample window - 1 before x, times its gain; peak: x's peak magnitude (at least
    // |x|).
    std::complex<float> process(std::complex<float> x, float peak);

   private:
    float ceiling_;
    std::vector<std::complex<float>> delayed_;  // the last window samples, a ring
    std::vector<float> needed_;                 // their needed gains, the same ring
    std::vector<float> least_;                  // the last window least gains, a ring
    double least_sum_ = 0;
    size_t at_ = 0;
  };

  // An equaliser over kBands equal bands across the band: where a band is weak in the reference
  // (the processor's input), its gain brings the band's share of the power, averaged slowly,
  // back down to the reference's share, so that the limiter's products do not fill it; the
  // other bands pass as they are. The spectra are taken block by block, and the gains refined
  // against the filter's own response; a linear-phase FIR whose taps are the bands' pieces
  // (windowed ideal band-passes that add up to an impulse) weighted by their gains, faded from
  // the old taps to the new over a block.
  class Equaliser {
   public:
    // floor: the mean power of a block of the reference below which it is a pause.
    Equaliser(double rate, double band_hz, float floor);
    // The sample delay() before x, equalised; reference: the processor's input at about the
    // same time.
    std::complex<float> process(std::complex<float> x, std::complex<float> reference);
    size_t delay() const { return (taps_.size() - 1) / 2; }

   private:
    static constexpr size_t kBands = 16;
    // The low-pass's stop edge, in half-widths of the band.
    static constexpr double kStopMargin = 1.2;
    void set_taps();
    void update();

    double width_;   // a band, in cycles a sample
    size_t length_;  // of the taps
    // Per band, oldest first, with one below the band first and one above it last.
    std::vector<std::vector<std::complex<float>>> pieces_;
    std::vector<std::complex<float>> taps_;  // their sum weighted by the gains
    // The taps before the last new gains; the output fades from them over the block after.
    std::vector<std::complex<float>> previous_taps_;
    bool fading_ = false;
    std::vector<std::complex<float>> history_;  // the input, twice over
    size_t newest_ = 0;
    // The spectra: a block of each signal, Kaiser-windowed, and the band of each bin (kBands
    // for a bin outside the band); the signal's averaged power in each bin, the reference's in
    // each band, and the bands' gains.
    analysis::Fft fft_;
    std::vector<float> shape_;
    std::vector<size_t> bin_band_;
    std::vector<std::complex<float>> block_, reference_block_;
    size_t filled_ = 0;
    std::vector<double> power_, reference_power_, gains_, scratch_;
    size_t blocks_ = 0;
    double forget_;  // the averages' weight of a new block, once there are enough of them
    float floor_;
  };

  // The compressor's envelope follower.
  float attack_;
  float release_;
  float loud_attack_;
  float loud_release_;
  float envelope_ = 0;  // the power of the syllable, |z|^2 smoothed
  float loud_ = 0;      // the power of the loud syllables: the envelope's peak, held a while
  double amount_db_;
  float ceiling_;
  // The level control's look-ahead: the input waits here, a ring, while the followers see it.
  std::vector<std::complex<float>> ahead_;
  size_t ahead_at_ = 0;
  size_t window_;
  PeakEstimator first_peaks_;
  Limiter first_;
  PeakEstimator second_peaks_;
  Limiter second_;
  // The low-pass between the limiters, real taps; its input, twice over, so that the last
  // taps_.size() samples always lie in one piece.
  std::vector<float> taps_;
  std::vector<std::complex<float>> history_;
  size_t newest_ = 0;
  Equaliser equaliser_;
  // The input, delayed as far as the low-pass's output lags it, the equaliser's reference.
  std::vector<std::complex<float>> input_;
  size_t input_at_ = 0;
};

}  // namespace sndtools
