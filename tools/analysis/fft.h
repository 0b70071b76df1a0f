// One complex FFT of a fixed size over liquid-dsp's plan, forward or backward, unnormalised both
// ways, with its own input and output buffers: the transform under every spectrum and fast
// filter of the measuring tools.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

struct fftplan_s;

namespace analysis {

class Fft {
 public:
  enum class Direction {
    Forward,   // X_k = sum over n of x_n e^(-j 2 pi k n / size)
    Backward,  // x_n = sum over k of X_k e^(+j 2 pi k n / size), without the 1/size
  };

  // size: points, >= 1 (any size; powers of two are the fastest). The buffers start zeroed.
  explicit Fft(size_t size, Direction direction = Direction::Forward);
  ~Fft();
  Fft(const Fft&) = delete;
  Fft& operator=(const Fft&) = delete;

  size_t size() const { return in_.size(); }
  std::vector<std::complex<float>>& in() { return in_; }
  const std::vector<std::complex<float>>& out() const { return out_; }

  // Transforms in() into out(); in() is left as it was.
  void run();

 private:
  std::vector<std::complex<float>> in_, out_;
  fftplan_s* plan_;
};

}  // namespace analysis
