#pragma once
// Small HTTP helpers of the test host: request targets, cookies, ranges,
// and page addresses.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>


namespace kivo::testhost {

struct Target {
  std::string path;                          // still percent-encoded
  std::map<std::string, std::string> query;  // decoded; the first of repeated names wins
};

Target parse_target(std::string_view target);
std::string percent_decode(std::string_view s, bool plus_is_space = false);
std::string percent_encode(std::string_view s);
std::map<std::string, std::string> parse_cookies(std::string_view header);

// One "bytes=a-b" / "bytes=a-" / "bytes=-n" range of a file of `size` bytes:
// first and last byte, inclusive; nullopt when unsatisfiable or not understood.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_range(std::string_view header, std::uint64_t size);

bool is_html(std::string_view key);

// origin + "/" + url with label and token added to the query; the fragment is kept as it is.
std::string build_page_url(const std::string& origin, const std::string& label, const std::string& token,
                           const std::string& url);

}  // namespace kivo::testhost
