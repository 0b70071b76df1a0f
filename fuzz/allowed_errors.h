// The errors a fuzz target may end with: the program's own error stops.
// Anything else (another exception, a crash, a sanitizer report) is a finding.
#pragma once

#include <cstdlib>
#include <initializer_list>

#include "tarvo/error.h"

namespace tarvo::fuzz {

inline void expectOneOf(const Error& error, std::initializer_list<int> allowed) {
  for (int number : allowed)
    if (error.number() == number) return;
  std::abort();
}

}  // namespace tarvo::fuzz
