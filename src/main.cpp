// tarvo's entry: the banner, the command line, the key help. (The mode
// controller is wired in here once it exists.)
#include <cstdio>

#include "control/startup.h"

int main(int, char**) {
  std::fputs(tarvo::kBanner, stdout);
  std::fputs("\n", stdout);
  return 0;
}
