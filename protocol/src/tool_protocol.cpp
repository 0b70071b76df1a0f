// The side names of the tool protocol.
#include "protocol/tool_protocol.h"

namespace protocol {

std::string_view side_name(Side side) {
  return side == Side::Voice ? "voice" : "radio";
}

}  // namespace protocol
