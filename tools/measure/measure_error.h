// The measuring tool's error: the sound tools' one error type, a one-line message for standard
// error, a usage error (exit status 2) or one met while measuring (exit status 1).
#pragma once

#include "base/tool_error.h"

namespace measure {

using MeasureError = sndtools::ToolError;

}  // namespace measure
