// The number entry loop over the console and the strict line reading.
#include "control/number_entry.h"

#include <cfloat>
#include <cmath>
#include <optional>
#include <string>

#include "tarvo/checked.h"
#include "tarvo/number_text.h"

namespace tarvo {

namespace {

// Asks until convert accepts a valid line. convert returns nothing for a
// value out of range, which gets "Überlauf" on a line of its own first.
template <class Value, class Convert>
Value enterNumber(platform::Console& console, std::string_view prompt, Convert convert) {
  for (;;) {
    console.print(std::string(prompt) + "? ");
    const EntryValue entry = readEntryLine(console.readLine(kMaxEntryChars));
    if (entry.status == EntryStatus::kValid) {
      if (const std::optional<Value> value = convert(entry.value)) return *value;
    }
    if (entry.status != EntryStatus::kInvalid) {
      console.newLine();
      console.print(kOverflowText);
    }
    console.newLine();
    console.print(kRedoText);
    console.newLine();
  }
}

}  // namespace

int16_t enterFactor(platform::Console& console) {
  return enterNumber<int16_t>(console, kFactorPrompt, tryRound16);
}

float enterFrequency(platform::Console& console) {
  return enterNumber<float>(console, kFrequencyPrompt, [](double value) -> std::optional<float> {
    if (!(std::fabs(value) <= FLT_MAX)) return std::nullopt;
    return static_cast<float>(value);
  });
}

}  // namespace tarvo
