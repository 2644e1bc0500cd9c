#include "context/csp.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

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

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
    s.replace(pos, from.size(), to);
}

}  // namespace

std::string content_security_policy(const CspOrigins& o, const CspOptions& options) {
  const std::string asset_https = "https://" + o.asset_host;
  const std::string asset_http = "http://" + o.asset_host;
  const std::vector<std::string> media = {"'self'",  o.asset_scheme_source, asset_https,          asset_http, "blob:",
                                          "data:",   "http://localhost:*",  "http://127.0.0.1:*"};
  std::vector<std::string> connect = {"'self'", o.maker_site, o.openrouter_api};
  connect.insert(connect.end(), o.speech_sources.begin(), o.speech_sources.end());
  for (const auto* s : {&o.model_hub, &o.model_file_host_1, &o.model_file_host_2, &o.anthropic_api})
    connect.push_back(*s);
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
  std::string extra;
  if (!script_nonce.empty()) extra += " 'nonce-" + std::string(script_nonce) + "'";
  for (const auto& h : hashes)
    if (h.kind == HashSource::Kind::script) extra += " " + h.value;

  std::vector<std::string> directives;
  bool had_script = false;
  std::size_t start = 0;
  while (start <= base_policy.size()) {
    std::size_t end = base_policy.find(';', start);
    if (end == std::string_view::npos) end = base_policy.size();
    std::string_view d = base_policy.substr(start, end - start);
    while (!d.empty() && d.front() == ' ') d.remove_prefix(1);
    while (!d.empty() && d.back() == ' ') d.remove_suffix(1);
    if (!d.empty()) {
      std::string text(d);
      if (d.substr(0, d.find(' ')) == "script-src") {
        text += extra;
        had_script = true;
      }
      directives.push_back(std::move(text));
    }
    start = end + 1;
  }
  if (!had_script && !extra.empty()) directives.push_back("script-src 'self'" + extra);
  return join(directives, "; ");
}

std::string generate_nonce() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    throw std::runtime_error("no random bytes for a page nonce");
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
