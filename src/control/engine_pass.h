// The real pass of the mode loop: the stretch engine fed by the input intake
// and emptied by the output stager, waiting on the exchange directories and
// the keyboard.
#pragma once

#include "control/mode_controller.h"
#include "platform/console.h"

namespace tarvo {

// A PassRunner over the exchange files and the console's keyboard. The
// console must outlive it.
PassRunner enginePass(platform::Console& console);

}  // namespace tarvo
