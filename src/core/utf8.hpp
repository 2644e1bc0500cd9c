#pragma once
// UTF-8 as the core checks it: shortest forms only, no surrogates, nothing past U+10FFFF.

#include <cstddef>
#include <string_view>

namespace kivo {

/// Length of the valid UTF-8 sequence that starts at s[i], or 0 where none does.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i);

/// Whether the whole text is valid UTF-8.
bool valid_utf8_text(std::string_view s);

}  // namespace kivo
