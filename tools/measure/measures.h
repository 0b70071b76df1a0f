// The figures the measuring tool reports: duration, the band holding most of a signal's
// power, peak level, and how closely a processed voice follows a reference voice.
#pragma once

#include <optional>
#include <vector>

#include "measure_sound.h"

namespace measure {

// The voice band the round trip restores, Hz.
constexpr double kVoiceLoHz = 400.0;
constexpr double kVoiceHiHz = 2500.0;

// Length of the sound, seconds.
double durationSeconds(const Sound& sound);

// Edges of the band holding `fraction` (0 < fraction < 1) of the power, with
// (1 - fraction) / 2 of it cut from each side of the averaged power spectrum, Hz.
struct Band {
  double loHz = 0.0;
  double hiHz = 0.0;
};

// The band of x at `rate` Hz (> 0), found in a 1024-bin power spectrum and interpolated
// inside the edge bins; none for a signal without power.
std::optional<Band> powerBand(const std::vector<float>& x, int rate, double fraction);

// Largest |sample| as dB below full scale (1.0); -infinity for silence.
double peakDbfs(const std::vector<float>& x);

// Correlation (-1..1) of the log-power spectrograms over kVoiceLoHz..kVoiceHiHz of the
// reference and the test sound at the delay of the test (seconds, positive when the test
// comes later) where it is highest; frames are 256 samples at 11025 Hz (about 23 ms)
// with a hop of a quarter frame, which is the resolution of the delay.
struct Similarity {
  double correlation = 0.0;
  double delaySeconds = 0.0;
};

// Both sounds at the same rate (else MeasureError) and at least one frame long. Delays up
// to maxDelaySeconds (>= 0) beyond the difference of their lengths are tried, as long as
// the two overlap by at least half the shorter one.
Similarity similarity(const Sound& reference, const Sound& test, double maxDelaySeconds = 5.0);

}  // namespace measure
