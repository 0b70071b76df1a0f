// One way of driving the transmitter's push-to-talk: through hamlib, or straight on a serial
// line. The push-to-talk front adds the guardian; a keyer only moves the line.
#pragma once

#include <string>
#include <vector>

namespace sndtools {

class Keyer {
 public:
  virtual ~Keyer() = default;

  // Keys (true) or unkeys (false) the transmitter. Throws ToolError with a one-line message.
  virtual void set(bool keyed) = 0;

  // Unkeys from the guardian process, in a copy of the tool's memory made by fork, once the
  // tool is gone. Best effort: it cannot report, so it never throws.
  virtual void unkey_in_guardian() noexcept = 0;

  // The descriptors unkey_in_guardian() needs; the guardian closes all others.
  virtual std::vector<int> descriptors() const = 0;
};

}  // namespace sndtools
