/*
 * Settles which address each streaming speech service is reached at and turns the usable sockets
 * into entries for the page policy. Each table row yields one address, which goes through
 * speech_origin; a failure is stored in that address's error, so one bad setting doesn't end the
 * list. speech_connect_sources later passes over the addresses that carry an error. The settings
 * record comes from the running app or, at start, from a read-only database connection, and both
 * ways share the same resolving code.
 */
#include "ai/speech_addresses.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

#include "ai/requests.hpp"
#include "assets/http.hpp"
#include "core/json_limits.hpp"
#include "core/log.hpp"
#include "db/database.hpp"
#include "settings/records.hpp"
#include "sql/sqlite.hpp"

namespace kivo::ai {

namespace {

std::string part(CURLU* u, CURLUPart what) {
  char* text = nullptr;
  std::string out;
  if (curl_url_get(u, what, &text, 0) == CURLUE_OK && text) out = text;
  curl_free(text);
  return out;
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

Result<std::string> speech_origin(std::string_view url, bool socket, std::string_view what) {
  const std::string text(url);
  const std::string named = std::string(what) + " \"" + text + "\"";
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  // The flag lets curl parse schemes its build does not support, which may include wss; the scheme
  // is judged below instead.
  if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return fail("The " + named + " is not a valid URL");
  const std::string scheme = lower(part(u.get(), CURLUPART_SCHEME));
  const std::string host = lower(part(u.get(), CURLUPART_HOST));
  const std::string port = part(u.get(), CURLUPART_PORT);
  const char* secure = socket ? "wss" : "https";
  const char* plain = socket ? "ws" : "http";
  const bool ok = !host.empty() && (scheme == secure || (scheme == plain && http::is_loopback_host(host)));
  if (!ok)
    return fail("The " + named + " must use " + secure + " (plain " + plain + " only to this computer)");
  if (!part(u.get(), CURLUPART_USER).empty()) return fail("The " + named + " must not carry a user name");
  return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

std::vector<SpeechAddress> speech_addresses(const std::optional<json>& app_general) {
  std::vector<SpeechAddress> out;
  for (const auto& row : speech_address_rows()) {
    // The address keeps a pointer to its row, so the table must outlive it.
    SpeechAddress a{&row, row.fallback, std::nullopt};
    // The environment wins over the setting, and the setting over the built-in address; an empty
    // value counts as not set. A value that is set but unusable does not fall back: it stays, with
    // its error.
    if (const char* env = std::getenv(row.env); env && *env) a.url = env;
    else if (auto set = settings::text_field(app_general, row.setting); set && !set->empty()) a.url = *set;
    if (auto origin = speech_origin(a.url, row.socket, row.what); !origin) a.error = origin.error();
    out.push_back(std::move(a));
  }
  return out;
}

std::vector<SpeechAddress> speech_addresses(App& app) {
  return speech_addresses(settings::read_record(app, "app_general"));
}

std::vector<std::string> speech_connect_sources(const std::vector<SpeechAddress>& addresses) {
  std::vector<std::string> out;
  auto add = [&out](std::string s) {
    for (const auto& have : out)
      if (have == s) return;
    out.push_back(std::move(s));
  };
  for (const auto& a : addresses) {
    if (!a.row || !a.row->socket || a.error) continue;
    auto origin = speech_origin(a.url, true, a.row->what);
    if (!origin) continue;
    add(*origin);
    // The same host over http(s): the services answer their handshake errors there.
    const bool secure = origin->starts_with("wss://");
    add((secure ? "https://" : "http://") + origin->substr(secure ? 6 : 5));
  }
  return out;
}

std::vector<SpeechAddress> speech_addresses_at_start(const AppPaths& paths) {
  // Stays empty when the file, the row or valid JSON is missing, which leaves the environment and
  // the built-in addresses to decide.
  std::optional<json> record;
  const auto file = db::database_path(paths);
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) {
    try {
      db::Db conn(file, db::Db::Mode::read_only);
      conn.busy_timeout(db::kBusyTimeoutMs);
      auto st = conn.prepare("SELECT value FROM settings WHERE key = 'app_general'");
      if (st.step()) {
        if (auto text = st.opt_text(0)) {
          if (auto v = parse_json_bounded(*text)) record = std::move(*v);
        }
      }
    } catch (const db::DbError& e) {
      // A first start has no settings table yet; the built-in addresses hold then.
      log::warn("ai", "[Speech] the speech addresses could not be read from the settings: {}", e.what());
    }
  }
  auto addresses = speech_addresses(record);
  for (const auto& a : addresses)
    if (a.error) log::warn("ai", "[Speech] {}; it is left out of the page policy", *a.error);
  return addresses;
}

}  // namespace kivo::ai
