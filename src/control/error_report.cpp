// The reports that end the program: an error stop and the interrupt key.
#include "control/error_report.h"

namespace tarvo {

namespace {

// The prompt and wait, only when someone sits at a real keyboard and console.
void promptForAnyKey(platform::Console& console) {
  if (console.redirected()) return;
  console.newLine();
  console.print(kAnyKeyPrompt);
  console.waitAnyKey();
  console.newLine();
}

}  // namespace

void reportError(platform::Console& console, const Error& error) {
  console.newLine();
  std::string text = error.what();
  if (!error.where().empty()) text += " (" + error.where() + ")";
  console.print(text);
  console.newLine();
  promptForAnyKey(console);
}

void reportInterrupt(platform::Console& console) {
  console.print(kInterruptedText);
  console.newLine();
  promptForAnyKey(console);
}

}  // namespace tarvo
