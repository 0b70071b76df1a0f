// Short-time spectra through the analysis library's FFT: the averaged power spectrum of a whole
// signal (Hann-windowed frames overlapping by half) and a log-power spectrogram of a band.
#pragma once

#include <cstddef>
#include <vector>

namespace measure {

// Mean power per bin of Hann-windowed frames of `size` samples (a power of two, 16..65536),
// hop size/2, for bins 0..size/2 (bin k at k x rate / size Hz). A signal shorter than one
// frame is zero-padded to one frame; an empty one gives all zeros.
std::vector<double> powerSpectrum(const std::vector<float>& x, int size);

// Log power, dB, of frames `hop` samples apart, for the bins `firstBin`..`firstBin + bins - 1`.
struct Spectrogram {
  int frames = 0;
  int bins = 0;
  int firstBin = 0;
  int size = 0;            // frame and FFT size, samples
  int hop = 0;             // samples between frame starts
  std::vector<double> db;  // frames x bins, frame by frame
  double at(int frame, int bin) const { return db[static_cast<size_t>(frame * bins + bin)]; }
};

// Spectrogram of x over loHz..hiHz (0 <= loHz < hiHz <= rate/2) with Hann frames of `size`
// samples (a power of two, 16..65536) and hop size/4. Levels are floored at `rangeDb` (> 0)
// below the loudest cell, so that silence and noise far below the voice weigh alike.
Spectrogram logSpectrogram(const std::vector<float>& x, int rate, double loHz, double hiHz,
                           int size, double rangeDb);

}  // namespace measure
