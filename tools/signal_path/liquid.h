// liquid-dsp for the tools' signal paths. In C++ liquid-dsp's complex type is std::complex, so
// <complex> has to come first.
#pragma once

#include <complex>
// (kept apart so that sorting the includes cannot put liquid-dsp first)
#include <liquid/liquid.h>
