// The one error type of the measuring tool: a one-line message for standard error.
#pragma once

#include <stdexcept>
#include <string>

namespace measure {

class MeasureError : public std::runtime_error {
 public:
  explicit MeasureError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace measure
