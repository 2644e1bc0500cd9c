#pragma once
// Small HTTP helpers of the test host: request targets, cookies and page
// addresses.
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
std::map<std::string, std::string> parse_cookies(std::string_view header);

bool is_html(std::string_view key);

// origin + "/" + url with label and token added to the query; the fragment is kept as it is.
std::string build_page_url(const std::string& origin, const std::string& label, const std::string& token,
                           const std::string& url);

}  // namespace kivo::testhost
