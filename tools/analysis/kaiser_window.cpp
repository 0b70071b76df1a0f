// The Kaiser window over the standard library's modified Bessel function.
#include "analysis/kaiser_window.h"

#include <cmath>

namespace analysis {

double kaiserWindow(double r, double beta) {
  if (!(std::fabs(r) <= 1.0)) return 0.0;
  return std::cyl_bessel_i(0.0, beta * std::sqrt(1.0 - r * r)) / std::cyl_bessel_i(0.0, beta);
}

}  // namespace analysis
