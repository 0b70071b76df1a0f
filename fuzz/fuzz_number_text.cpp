// Fuzzes number reading and writing: any text reads as a number or stops with
// the overflow error; any float writes as a word that reads back close to it.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "allowed_errors.h"
#include "tarvo/number_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    tarvo::readNumber(text);
  } catch (const tarvo::Error& e) {
    tarvo::fuzz::expectOneOf(e, {tarvo::kOverflow});
  }
  if (size >= sizeof(float)) {
    float value;
    std::memcpy(&value, data, sizeof value);
    if (std::isfinite(value)) {
      const std::string word = tarvo::numberText(value);
      const double back = tarvo::readNumber(word);
      // Seven significant digits round-trip to within one part in 10^6.
      if (std::fabs(back - value) > 1e-6 * std::fabs(value) + 1e-45) std::abort();
    }
    tarvo::numberItem(static_cast<int32_t>(data[0] | (data[1] << 8) | (data[2] << 16)));
  }
  return 0;
}
