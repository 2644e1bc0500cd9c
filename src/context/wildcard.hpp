#pragma once
// "*" matches any run of characters; with any_char, "?" matches one
// character; everything else matches itself.
#include <string_view>

namespace kivo::context {

inline bool wildcard_match(std::string_view pat, std::string_view s, bool any_char = false) {
  std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < s.size()) {
    if (p < pat.size() && ((any_char && pat[p] == '?') || pat[p] == s[n])) {
      ++p;
      ++n;
    } else if (p < pat.size() && pat[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

}  // namespace kivo::context
