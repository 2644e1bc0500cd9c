#pragma once
// How a window's url, relative to the application's own origin, becomes an
// address: the same rule in both window hosts, so that "/index.html" and
// "index.html" open the same page in either.
#include <string>
#include <string_view>

namespace kivo::context {

// origin + "/" + url, with the url's leading slashes dropped.
inline std::string app_address(std::string_view origin, std::string_view url) {
  while (url.starts_with('/')) url.remove_prefix(1);
  std::string out(origin);
  out += '/';
  out += url;
  return out;
}

}  // namespace kivo::context
