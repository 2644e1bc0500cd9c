#pragma once
// One request to the application's own origin, answered from an asset table:
// the resolved key, its MIME type and bytes, and for an HTML page the page
// with fresh nonces and the completed content-security policy. Both window
// hosts (the WebKitGTK scheme handler and the loopback test host) use this,
// so pages see the same responses in either.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/assets.hpp"

namespace kivo::context {

struct AssetResponse {
  int status = 404;                // 200, or 404 when not even index.html exists
  std::string key;                 // the table key served
  std::string mime;
  std::vector<std::uint8_t> body;
  std::optional<std::string> csp;  // set for HTML pages
};

// `base_policy` is the context's policy text (content_security_policy()).
AssetResponse serve_asset(const AssetTable& assets, std::string_view url_path, std::string_view base_policy);

}  // namespace kivo::context
