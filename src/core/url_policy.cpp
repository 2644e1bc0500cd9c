/*
 * Judges an address by its scheme alone, the lowercased text before the first colon; the rest of
 * the address is not parsed.
 */
#include "core/url_policy.hpp"

#include <fmt/format.h>

namespace kivo {

namespace {

std::string scheme_of(std::string_view url) {
  auto colon = url.find(':');
  // No colon, or nothing before it, gives an empty scheme, which both checks below reject.
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme(url.substr(0, colon));
  for (auto& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return scheme;
}

}  // namespace

Result<void> check_openable_url(std::string_view url) {
  auto scheme = scheme_of(url);
  if (scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel") return {};
  return fail(fmt::format("Refused to open \"{}\": only http, https, mailto and tel addresses are opened.", url));
}

bool is_web_url(std::string_view url) {
  auto scheme = scheme_of(url);
  // Lowercasing keeps the length, so scheme.size() also finds the colon in url. "http:page" is
  // openable but not a web address.
  return (scheme == "http" || scheme == "https") && url.substr(scheme.size()).starts_with("://");
}

}  // namespace kivo
