// The side names of the tool protocol.
#include "protocol/tool_protocol.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace protocol {

std::string_view side_name(Side side) {
  return side == Side::Voice ? "voice" : "radio";
}

std::optional<Side> parse_side(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (Side side : {Side::Voice, Side::Radio}) {
    if (lower == side_name(side)) return side;
  }
  return std::nullopt;
}

}  // namespace protocol
