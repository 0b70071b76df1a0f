// Matching the tools' words (option names, keywords, file name endings) without regard to the
// case of ASCII letters.
#pragma once

#include <cstddef>
#include <string_view>

namespace sndtools {

// Whether text is word, written in lower case, with any of its ASCII letters in either case.
inline bool equals_ignoring_case(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

}  // namespace sndtools
