// Fuzzes the number entry with one typed line: it is taken, or asked again
// with "Korrigieren Sie die Eingabe" (after "Überlauf" when out of range);
// nothing else may come of it.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "../tests/unit/control_test_support.h"
#include "control/number_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  for (bool factor : {true, false}) {
    tarvo::testing::ScriptedConsole console;
    // The fuzzed line, then a valid one so that a re-prompt ends.
    console.lines = {line, "7"};
    const double value = factor ? tarvo::enterFactor(console) : tarvo::enterFrequency(console);
    const bool asked_again = console.lines.empty();
    const bool redo = console.transcript.find(tarvo::kRedoText) != std::string::npos;
    if (asked_again != redo) __builtin_trap();
    if (asked_again && value != 7) __builtin_trap();
  }
  return 0;
}
