/*
 * Turns typed or reported text into a normalized web address and keeps a back/forward list for
 * each tab. The rules work on a single BrowserHistory; HistoryRegistry runs the same rules on the
 * entry of a tab id while holding its mutex. Two marks carry state between calls: step sets
 * skip_next so the next record adds nothing, and record sets replace_next until clear_pending
 * drops it. The last function converts a window's physical client corner into logical pixels.
 */
#include "browser/history.hpp"

#include <cctype>

#include "core/app.hpp"
#include "core/log.hpp"
#include "core/window_host.hpp"

namespace kivo::browser {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
// above 0x7f become where char is signed.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::optional<std::string> web_url(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string scheme = lower(text.substr(0, colon));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string_view rest = text.substr(colon + 1);
  // Web addresses accept either slash and any number of them before the host.
  std::size_t slashes = 0;
  while (slashes < rest.size() && (rest[slashes] == '/' || rest[slashes] == '\\')) ++slashes;
  rest.remove_prefix(slashes);
  auto end = rest.find_first_of("/\\?#");
  std::string_view authority = rest.substr(0, end);
  // With no delimiter the tail must be set to empty by hand, because substr with npos as its start
  // would throw.
  std::string_view tail = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  // Credentials stay out of the host part.
  auto at = authority.rfind('@');
  // The last "@" is the divider and stays with the user part, whose case is kept; only the host is
  // put in lower case.
  std::string userinfo = at == std::string_view::npos ? "" : std::string(authority.substr(0, at + 1));
  std::string host = lower(at == std::string_view::npos ? authority : authority.substr(at + 1));
  // A leading ":" means a port without a host name. The host string still includes any port.
  if (host.empty() || host.front() == ':') return std::nullopt;
  for (unsigned char c : host)
    if (c <= 0x20 || c == 0x7f || c == '<' || c == '>' || c == '^' || c == '|' || c == '%' || c == '"') return std::nullopt;
  std::string out = scheme + "://" + userinfo + host;
  // A tail that starts with "?" or "#" has no path, so the "/" goes in before it.
  if (tail.empty() || tail.front() != '/') out += '/';
  for (char c : tail) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\\') out += '/';
    else if (c == '\t' || c == '\n' || c == '\r') continue;  // dropped, as the URL standard does
    else if (u <= 0x20 || u == 0x7f || c == '"' || c == '<' || c == '>' || c == '`') {
      static constexpr char hex[] = "0123456789ABCDEF";
      out += '%';
      out += hex[u >> 4];
      out += hex[u & 15];
    } else out += c;
  }
  return out;
}

std::string parse_browser_url(std::string_view text, const std::string& home) {
  if (auto u = web_url(text)) return *u;
  return home;
}

// The order of the cases matters. After A has loaded and clear_pending has run, B is appended; if
// C arrives before the next clear_pending, it is taken as a redirect of B and the list becomes A,
// C.
Flags record(BrowserHistory& h, const std::string& url) {
  if (h.skip_next) {
    h.skip_next = false;
  } else if (h.entries.empty()) {
    h.entries.push_back(url);
    h.index = 0;
  } else if (h.entries[h.index] == url) {
    // the same page again (a reload): nothing changes
  } else if (h.replace_next) {
    h.entries[h.index] = url;
  } else {
    // A new page drops whatever lay ahead: with A, B, C and index 0, going to D leaves A, D and
    // index 1.
    h.entries.resize(h.index + 1);
    h.entries.push_back(url);
    h.index = h.entries.size() - 1;
  }
  h.replace_next = true;
  return {h.can_go_back(), h.can_go_forward()};
}

void clear_pending(BrowserHistory& h) { h.replace_next = false; }

// The position is worked out in a signed type, so a step below zero shows as negative instead of
// wrapping. An empty list refuses every delta.
std::optional<Step> step(BrowserHistory& h, int delta) {
  long long to = static_cast<long long>(h.index) + delta;
  if (to < 0 || to >= static_cast<long long>(h.entries.size())) return std::nullopt;
  // The copy must be taken before index and the marks change, since undo restores it whole.
  Step s{.target = {}, .flags = {}, .before = h};
  h.index = static_cast<std::size_t>(to);
  h.replace_next = false;
  h.skip_next = true;
  s.target = h.entries[h.index];
  s.flags = {h.can_go_back(), h.can_go_forward()};
  return s;
}

// Indexing the map creates an empty history for a new id; the other methods look the id up and
// leave an unknown one alone.
Flags HistoryRegistry::record(const std::string& id, const std::string& url) {
  std::lock_guard lk(mu_);
  return browser::record(tabs_[id], url);
}

void HistoryRegistry::clear_pending(const std::string& id) {
  std::lock_guard lk(mu_);
  if (auto it = tabs_.find(id); it != tabs_.end()) browser::clear_pending(it->second);
}

std::optional<Step> HistoryRegistry::step(const std::string& id, int delta) {
  std::lock_guard lk(mu_);
  auto it = tabs_.find(id);
  if (it == tabs_.end()) return std::nullopt;
  return browser::step(it->second, delta);
}

void HistoryRegistry::undo(const std::string& id, const Step& s) {
  std::lock_guard lk(mu_);
  auto it = tabs_.find(id);
  // Only when nothing else changed the history meanwhile.
  if (it == tabs_.end() || it->second.entries != s.before.entries) return;
  it->second = s.before;
}

void HistoryRegistry::forget(const std::string& id) {
  std::lock_guard lk(mu_);
  tabs_.erase(id);
}

// Returns a copy, so the caller can read it after the lock is released.
std::optional<BrowserHistory> HistoryRegistry::get(const std::string& id) const {
  std::lock_guard lk(mu_);
  auto it = tabs_.find(id);
  if (it == tabs_.end()) return std::nullopt;
  return it->second;
}

BrowserState& browser_state(App& app) { return *app.ensure_state<BrowserState>(); }

// A corner at physical x 300 with scale 1.5 gives 200. The outer bounds and viewport_height only
// feed the log line, yet missing bounds still fail the call.
Result<Origin> browser_origin(const WindowHost& host, const std::string& console, double viewport_height) {
  auto scale = host.scale_factor(console);
  auto inner = host.client_origin(console);
  auto outer = host.bounds(console);
  if (!scale || *scale <= 0) return fail("The scale factor of the window " + console + " is not available.");
  if (!inner) return fail("The client-area position of the window " + console + " is not available.");
  if (!outer) return fail("The position of the window " + console + " is not available.");
  Origin o{inner->x / *scale, inner->y / *scale};
  log::info("browser", "[browser] origin: inner=({},{}) outer=({},{}) frame_h={} viewport_h={} -> ({},{})", o.x, o.y,
            outer->x / *scale, outer->y / *scale, outer->height / *scale, viewport_height, o.x, o.y);
  return o;
}

}  // namespace kivo::browser
