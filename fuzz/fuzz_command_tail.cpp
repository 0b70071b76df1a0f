// Fuzzes the command tail into Settings: any tail gives settings or stops
// with the overflow error (a number that rounds outside 16 bits).
#include <cstdint>
#include <string_view>

#include "allowed_errors.h"
#include "control/startup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view tail(reinterpret_cast<const char*>(data), size);
  try {
    const tarvo::Settings s = tarvo::parseCommandTail(tail);
    // File names are cut from the tail, so they can never be longer than it.
    if (s.inputFile.size() > size + 12 || s.outputFile.size() > size + 13) __builtin_trap();
  } catch (const tarvo::Error& e) {
    tarvo::fuzz::expectOneOf(e, {tarvo::kOverflow});
  }
  return 0;
}
