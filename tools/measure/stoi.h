// Intelligibility of a degraded voice against its clean original: STOI (Taal, Hendriks, Heusdens
// and Jensen 2011) and extended STOI (Jensen and Taal 2016), from how closely the short-time
// envelopes of one-third-octave bands at 10 kHz follow each other over 384 ms segments, after
// the degraded voice is aligned to the clean one in delay and level and silent frames are dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "measure_sound.h"

namespace measure {

// The rate both sounds are brought to, Hz, and the method's fixed parameters.
constexpr int kStoiRate = 10000;
constexpr int kStoiFrame = 256;        // Hann frame, samples (25.6 ms)
constexpr int kStoiHop = 128;          // between frame starts, samples (12.8 ms)
constexpr int kStoiFftSize = 512;      // zero-padded transform of a frame, points
constexpr int kStoiBands = 15;         // one-third-octave bands, the lowest centred at 150 Hz
constexpr int kStoiSegment = 30;       // frames per envelope segment (384 ms)
constexpr double kStoiClipDb = -15.0;  // lowest signal-to-distortion ratio of a scaled envelope
constexpr double kStoiRangeDb = 40.0;  // frames this far below the loudest clean frame are silent

// The voice bands: the nine one-third-octave bands centred from 378 to 2400 Hz (bands 4..12,
// centres 378, 476, 600, 756, 952, 1200, 1512, 1905 and 2400 Hz, spanning the bins nearest to
// 337 and 2694 Hz), where a voice narrowed to 400..2500 Hz holds its power. The same measure
// over only these leaves out the bands that such a voice leaves empty, which STOI weighs alike.
constexpr int kVoiceFirstBand = 4;
constexpr int kVoiceBandCount = 9;

// The bands a figure is taken over: all 15, or only the voice bands.
enum class Bands { kAll, kVoice };

// Band envelopes: `bands` rows (band by band, lowest first) of `frames` values (frame by frame),
// each the root of the power the band holds in that frame.
struct Envelopes {
  int bands = 0;
  int frames = 0;
  std::vector<double> values;  // bands x frames, row by row
  double& at(int band, int frame) { return values[static_cast<size_t>(band * frames + frame)]; }
  double at(int band, int frame) const {
    return values[static_cast<size_t>(band * frames + frame)];
  }
};

// Delay and level of a test signal against a clean one at the same rate.
struct Alignment {
  int64_t delay = 0;  // samples the test comes later than the clean (negative: earlier)
  double gain = 1.0;  // factor (> 0) that brings the test to the clean's level
};

// The delay, of at most maxDelay samples (>= 0) beyond the difference of the two lengths and
// leaving an overlap of at least half the shorter signal, at which the envelope of the
// cross-correlation (of the analytic test signal, through one FFT) peaks, and the magnitude of
// the least-squares complex gain of the analytic test to the clean over their overlap there
// (1 for a silent test). Both signals at one rate and non-empty, else MeasureError.
Alignment align(const std::vector<float>& clean, const std::vector<float>& test, int64_t maxDelay);

// Drops the 256-sample Hann frames (hop 128) whose clean energy lies more than kStoiRangeDb below
// that of the loudest clean frame from both signals (of one length, else MeasureError) and
// rebuilds each by overlap-adding its remaining windowed frames, as the reference method does.
void removeSilentFrames(std::vector<float>& clean, std::vector<float>& test);

// Envelopes of the 15 bands of x at 10 kHz (any length; under 257 samples give no frames):
// 512-point spectra of the Hann frames starting every 128 samples while a frame ends before
// the last sample; band k (0..14) spans the bins nearest to 150 x 2^((2k - 1) / 6) Hz up to
// (not including) the one nearest to 150 x 2^((2k + 1) / 6) Hz.
Envelopes bandEnvelopes(const std::vector<float>& x);

// The figure of one segment (any size, both alike, else MeasureError). STOI: the mean over bands
// of the correlation of the clean envelope with the test envelope scaled to the clean's norm and
// clipped at (1 + 10^(-kStoiClipDb / 20)) times the clean. ESTOI: both matrices with each row
// and then each column brought to zero mean and unit norm, the mean inner product of columns.
double segmentStoi(const Envelopes& clean, const Envelopes& test);
double segmentEstoi(const Envelopes& clean, const Envelopes& test);

// Both figures of two aligned signals at 10 kHz of one length, from their band envelopes (all
// 15 bands, or only the voice bands, as the segments' rows): the means of the segment figures
// over every run of 30 consecutive frames. No silent frames are dropped here. At least 30 frames
// (0.4 s), else MeasureError.
struct StoiFigures {
  double stoi = 0.0;   // -1..1, typically 0..1, 1 for a faithful copy
  double estoi = 0.0;  // likewise
};
StoiFigures stoiAt10k(const std::vector<float>& clean, const std::vector<float>& test,
                      Bands bands = Bands::kAll);

// STOI and ESTOI of `test` against `clean`, over all bands and over the voice bands, after
// resampling both to 10 kHz as the reference method does (analysis::resample), with the delay and
// level found by align() (delays up to maxDelaySeconds, >= 0, beyond the difference of their
// lengths), over their overlap with the silent frames dropped. A given delay (seconds of the test
// after the clean, rounded to the 10 kHz grid) is taken as it is instead, with the level from the
// two signals' powers over the overlap: a receiver mistuned by some Hz or a fading path
// decorrelates the waveforms that align() compares, though not the band envelopes. Both sounds at
// one rate (Hz, > 0), else MeasureError, as for an empty or silent clean sound or less than 0.4 s
// of voice.
struct Intelligibility {
  StoiFigures figures;        // over all 15 bands: the standard figures
  StoiFigures voiceFigures;   // over the voice bands
  double delaySeconds = 0.0;  // of the test after the clean
  double gain = 1.0;          // applied to the test (> 0)
};
Intelligibility intelligibility(const Sound& clean, const Sound& test, double maxDelaySeconds = 5.0,
                                std::optional<double> delaySeconds = std::nullopt);

}  // namespace measure
