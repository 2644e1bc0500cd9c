/*
 * Splits what a request brings to the test host, its target and its cookie header, into maps, and
 * builds the address of a page with its label and token. The two parsers cut a view piece by piece
 * and copy the parts out, so their results do not depend on the input's lifetime.
 */
#include "testhost/web.hpp"

#include "context/app_address.hpp"
#include "core/percent.hpp"

namespace kivo::testhost {

namespace {
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
}  // namespace

Target parse_target(std::string_view target) {
  Target t;
  auto hash = target.find('#');
  // The fragment goes before the query is looked for, so "/a#b?c" gives the path "/a" and no
  // query.
  if (hash != std::string_view::npos) target = target.substr(0, hash);
  auto q = target.find('?');
  t.path = std::string(target.substr(0, q));
  if (q == std::string_view::npos) return t;
  std::string_view rest = target.substr(q + 1);
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view part = rest.substr(0, amp);
    // Moved on before the part is looked at, so that skipping the empty part in "a=1&&b=2" cannot
    // loop for ever.
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    if (part.empty()) continue;
    auto eq = part.find('=');
    std::string name = percent_decode(part.substr(0, eq), true);
    std::string value = eq == std::string_view::npos ? "" : percent_decode(part.substr(eq + 1), true);
    t.query.emplace(std::move(name), std::move(value));
  }
  return t;
}

std::map<std::string, std::string> parse_cookies(std::string_view header) {
  std::map<std::string, std::string> out;
  while (!header.empty()) {
    auto semi = header.find(';');
    std::string_view part = trim(header.substr(0, semi));
    header = semi == std::string_view::npos ? std::string_view{} : header.substr(semi + 1);
    auto eq = part.find('=');
    // A piece without '=' is dropped: "a=1; b; c=x=y" gives a as "1" and c as "x=y", split at the
    // first '='.
    if (eq == std::string_view::npos) continue;
    out.emplace(std::string(trim(part.substr(0, eq))), std::string(trim(part.substr(eq + 1))));
  }
  return out;
}

bool is_html(std::string_view key) { return ends_with(key, ".html") || ends_with(key, ".htm"); }

std::string build_page_url(const std::string& origin, const std::string& label, const std::string& token,
                           const std::string& url) {
  std::string rest = url;
  std::string fragment;
  // Taken off first, because a query added after the '#' would belong to the fragment.
  if (auto hash = rest.find('#'); hash != std::string::npos) {
    fragment = rest.substr(hash);
    rest = rest.substr(0, hash);
  }
  std::string sep = rest.find('?') == std::string::npos ? "?" : "&";
  return context::app_address(origin, rest) + sep + "label=" + percent_encode(label) + "&token=" + percent_encode(token) +
         fragment;
}

}  // namespace kivo::testhost
