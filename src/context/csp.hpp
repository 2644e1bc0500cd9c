#pragma once
// The content-security policy of the application's pages: the base text the
// host sends with every page, and the per-page completion with the page's
// script hashes and a fresh script nonce.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "context/assets.hpp"
#include "core/speech_services.hpp"

namespace kivo::context {

// Outside origins the pages may reach. The host names are settings of ours.
struct CspOrigins {
  std::string google_fonts_css = "https://fonts.googleapis.com";
  std::string google_fonts_files = "https://fonts.gstatic.com";
  std::string maker_site = "https://kivodex.app";
  std::string openrouter_api = "https://openrouter.ai";
  // The speech services' sockets, each as its socket origin and then the same
  // host over https; the program builds them from the speech address settings
  // at start (these are the built-in addresses of the speech services' table).
  std::vector<std::string> speech_sources = builtin_speech_sources();
  std::string anthropic_api = "https://api.anthropic.com";
  // The local-file protocol: its scheme source and its web origin's host,
  // admitted over https and http. Pages also fetch from it (the
  // sentence-embedding model's files), so it stands in connect-src too.
  std::string asset_scheme_source = "asset:";
  std::string asset_host = "asset.localhost";
};

struct CspOptions {
  // Pages evaluate no generated JavaScript, only WebAssembly; a page feature
  // that needs eval would turn this on.
  bool unsafe_eval = false;
};

// The seven directives, "; "-separated, no trailing semicolon.
std::string content_security_policy(const CspOrigins& origins = {}, const CspOptions& options = {});

// The policy for one served HTML page: the page's script hashes (global and
// its own) and the script nonce join script-src. The style nonce is written
// into the page only: a nonce or hash in style-src would switch off
// 'unsafe-inline', which libraries that inject styles rely on.
std::string page_security_policy(std::string_view base_policy, std::span<const HashSource> hashes,
                                 std::string_view script_nonce);

// The policy with `source` added to each of `directives` that it names (a
// directive it lacks is left absent, so its fallback still holds).
std::string policy_with_source(std::string_view policy, std::string_view source,
                               std::span<const std::string_view> directives);

// The placeholders the pages carry in their nonce attributes.
inline constexpr std::string_view kScriptNoncePlaceholder = "__KIVO_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__KIVO_STYLE_NONCE__";

// 16 random bytes in base64, fresh for every response.
std::string generate_nonce();

// The page with every placeholder replaced by its nonce.
std::string fill_nonces(std::string_view html, std::string_view script_nonce, std::string_view style_nonce);

}  // namespace kivo::context
