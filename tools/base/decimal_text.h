// Reading a decimal number from the text of an option: "16", "-40.5", "+3", ".5", "1E+07". The
// tools and the bench programs take their numbers this way.
#pragma once

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

namespace sndtools {

// The number the whole text spells, or nullopt: an optional sign, digits with an optional
// decimal point, an optional exponent, nothing before or after; finite. ("+-5" is no number.)
inline std::optional<double> parse_decimal(std::string_view text) {
  // from_chars takes a leading '-' but no '+'.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace sndtools
