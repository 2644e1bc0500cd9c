/*
 * Turns a request path into a table key and the key into bytes; a miss at either step returns the
 * untouched default response, a 404. Pages get two new nonces per call.
 */
#include "context/serve.hpp"

#include "context/csp.hpp"

namespace kivo::context {

AssetResponse serve_asset(const AssetTable& assets, std::string_view url_path, std::string_view base_policy) {
  AssetResponse r;
  const auto key = assets.resolve(url_path);
  if (!key) return r;
  auto bytes = assets.get(*key);
  if (!bytes) return r;
  r.status = 200;
  r.key = *key;
  r.mime = mime_type(*key);
  // The resolved key decides, not the URL, so a path without the suffix still gets nonces and a
  // policy.
  if (key->ends_with(".html")) {
    const std::string script_nonce = generate_nonce();
    const std::string style_nonce = generate_nonce();
    const std::string html = fill_nonces(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                                         script_nonce, style_nonce);
    r.body.assign(html.begin(), html.end());
    const auto hashes = assets.page_hashes(*key);
    r.csp = page_security_policy(base_policy, hashes, script_nonce);
  } else {
    r.body = std::move(*bytes);
  }
  return r;
}

}  // namespace kivo::context
