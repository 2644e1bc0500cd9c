/*
 * Builds and edits content-security-policy texts and makes the nonces that go with them.
 * content_security_policy writes the base text from the configured origins; the two editing
 * functions split such a text at its semicolons, change the directives they look for and join the
 * pieces again. One script nonce must go both to page_security_policy and to fill_nonces, since a
 * browser accepts a nonced script only when policy and attribute agree. No state is kept between
 * calls.
 */
#include "context/csp.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

namespace kivo::context {

namespace {

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, or the loop would not end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
    s.replace(pos, from.size(), to);
}

// The policy's directives, trimmed, each after `edit` (its name, its text) has seen it.
template <class Edit>
std::vector<std::string> each_directive(std::string_view policy, Edit edit) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view d = policy.substr(start, end - start);
    while (!d.empty() && d.front() == ' ') d.remove_prefix(1);
    while (!d.empty() && d.back() == ' ') d.remove_suffix(1);
    // Blank pieces are dropped, so a trailing or doubled semicolon adds no directive.
    if (!d.empty()) {
      std::string text(d);
      // The name is a view into the policy, not into `text`, so the edit may grow `text` without
      // invalidating it. A directive without sources has no space, and its whole text is the name.
      edit(d.substr(0, d.find(' ')), text);
      out.push_back(std::move(text));
    }
    start = end + 1;
  }
  return out;
}

}  // namespace

std::string content_security_policy(const CspOrigins& o, const CspOptions& options) {
  const std::string asset_https = "https://" + o.asset_host;
  const std::string asset_http = "http://" + o.asset_host;
  const std::vector<std::string> media = {"'self'",  o.asset_scheme_source, asset_https,          asset_http, "blob:",
                                          "data:",   "http://localhost:*",  "http://127.0.0.1:*"};
  std::vector<std::string> connect = {"'self'", o.maker_site, o.openrouter_api};
  connect.insert(connect.end(), o.speech_sources.begin(), o.speech_sources.end());
  // Pages also fetch local files (the sentence-embedding model's) and loopback addresses.
  connect.insert(connect.end(), {o.anthropic_api, o.asset_scheme_source, asset_https, asset_http,
                                 "http://localhost:*", "http://127.0.0.1:*"});
  const std::vector<std::pair<std::string, std::vector<std::string>>> directives = {
      {"default-src", {"'self'"}},
      {"script-src", {"'self'", options.unsafe_eval ? "'unsafe-eval'" : "'wasm-unsafe-eval'", "blob:"}},
      {"style-src", {"'self'", "'unsafe-inline'", o.google_fonts_css}},
      {"connect-src", connect},
      {"img-src", media},
      {"media-src", media},
      {"font-src",
       {"'self'", o.asset_scheme_source, asset_https, asset_http, "blob:", "data:", o.google_fonts_files,
        o.google_fonts_css}},
  };
  std::vector<std::string> texts;
  for (const auto& [name, sources] : directives) texts.push_back(name + " " + join(sources, " "));
  return join(texts, "; ");
}

std::string page_security_policy(std::string_view base_policy, std::span<const HashSource> hashes,
                                 std::string_view script_nonce) {
  // Each addition brings its own leading space: with nonce "abc", "script-src 'self'" becomes
  // "script-src 'self' 'nonce-abc'".
  std::string extra;
  if (!script_nonce.empty()) extra += " 'nonce-" + std::string(script_nonce) + "'";
  for (const auto& h : hashes)
    if (h.kind == HashSource::Kind::script) extra += " " + h.value;

  bool had_script = false;
  auto directives = each_directive(base_policy, [&](std::string_view name, std::string& text) {
    if (name != "script-src") return;
    text += extra;
    had_script = true;
  });
  // Without script-src a browser falls back to default-src, which would lack the nonce and hashes.
  // With nothing to add, that fallback is left in place.
  if (!had_script && !extra.empty()) directives.push_back("script-src 'self'" + extra);
  return join(directives, "; ");
}

std::string policy_with_source(std::string_view policy, std::string_view source,
                               std::span<const std::string_view> directives) {
  return join(each_directive(policy,
                             [&](std::string_view name, std::string& text) {
                               if (std::find(directives.begin(), directives.end(), name) != directives.end())
                                 text += " " + std::string(source);
                             }),
              "; ");
}

std::string generate_nonce() {
  std::array<unsigned char, 16> bytes{};
  // Failure throws, because the buffer still holding its zeros would give a predictable nonce.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    throw std::runtime_error("no random bytes for a page nonce");
  // Base64 turns 16 bytes into 4 * ((16 + 2) / 3) = 24 characters, and EVP_EncodeBlock writes a
  // NUL after them, hence the 25th. It returns 24, so the resize cuts the NUL off.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string fill_nonces(std::string_view html, std::string_view script_nonce, std::string_view style_nonce) {
  std::string out(html);
  replace_all(out, kScriptNoncePlaceholder, script_nonce);
  replace_all(out, kStyleNoncePlaceholder, style_nonce);
  return out;
}

}  // namespace kivo::context
