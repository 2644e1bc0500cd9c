/*
 * Produces the list of cloud Bible versions and marks the ones the database already holds.
 * fetch_cloud_catalog tries the network, then the cache file, then the built-in table, and hands
 * the winner to mark_installed together with the set from installed_cloud_versions.
 * find_catalog_item and not_installed_items work on a list already marked this way. Ids are
 * compared without regard to ASCII case throughout, since catalogue and database may spell them
 * differently.
 */
#include "bible_cloud/catalog.hpp"

#include <fstream>

#include "assets/assets.hpp"
#include "assets/http.hpp"
#include "core/log.hpp"
#include "platform/atomic_file.hpp"

namespace kivo::bible_cloud {
namespace fs = std::filesystem;

std::string trim(std::string_view s) {
  auto sp = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  // The kept text is the half-open range b to e: " NIV " ends with b = 1 and e = 4, so three
  // characters are copied. Text of white space alone meets at b == e and gives an empty string.
  std::size_t b = 0, e = s.size();
  while (b < e && sp(s[b])) ++b;
  while (e > b && sp(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

namespace {

// Bytes outside A to Z pass through unchanged, so multi-byte UTF-8 text is not damaged.
std::string lower_ascii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

bool iequals(std::string_view a, std::string_view b) {
  // Equal lengths are required first, which also keeps b[i] in range in the loop.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

Result<std::vector<CloudBibleItem>> parse_catalog(std::string_view text) {
  auto catalog = bible::read_catalog(text);
  // Only the message survives a failed read; on success the catalogue's version and update time
  // are dropped and just the items move on.
  if (!catalog) return fail(catalog.error().message);
  return std::move(catalog->bibles);
}

std::string bible_cloud_base_url() { return assets::asset_cdn_base_url() + "/bible"; }

// The last resort when neither network nor cache gives a list. The installed flags are
// placeholders until mark_installed overwrites them.
std::vector<CloudBibleItem> cloud_bible_catalog() {
  return {
      {"NKJV", "New King James Version (NKJV)", "NKJV.json", 4644704, false, true},
      {"NIV", "New International Version", "NIV.json", 4384014, false, false},
      {"NASB", "New American Standard Bible", "NASB.json", 4724359, false, false},
      {"ESV", "English Standard Version", "ESV.json", 4495185, false, false},
      {"NLT", "New Living Translation", "NLT.json", 4577724, false, false},
      {"AMP", "Amplified Bible", "AMP.json", 5263278, false, false},
      {"TPT", "The Passion Translation", "TPT.json", 3269541, false, false},
      {"KJV", "King James Version (KJV)", "KJV.json", 4617510, false, true},
      {"MSG", "The Message", "MSG.json", 4541669, false, false},
      {"ISV", "International Standard Version", "ISV.json", 4679444, false, false},
      {"PCM", "Nigerian Pidgin English Bible", "PCM.json", 4174656, false, false},
  };
}

std::set<std::string> installed_cloud_versions(db::Db& db) {
  std::set<std::string> out;
  try {
    // Grouping by the lower-cased name adds up rows stored in different case: 60 rows of "NIV" and
    // 50 of "niv" count as 110 and pass, while exactly 100 rows do not.
    auto st = db.prepare("SELECT LOWER(version) FROM bible_verses GROUP BY LOWER(version) HAVING COUNT(*) > 100");
    while (st.step()) {
      auto v = st.opt_text(0);
      // Rows with a NULL version form a group of their own, which names no version.
      if (!v) continue;
      // SQLite's LOWER folds ASCII only; the set is compared with lower-cased ids.
      out.insert(lower_ascii(trim(*v)));
    }
  } catch (const db::DbError& e) {
    // A database error is not passed on: the names gathered so far are returned, so a version may
    // show as not installed but the catalogue still appears.
    log::warn("bible_cloud", "[BibleCloud] could not read installed versions: {}", e.what());
  }
  return out;
}

std::vector<CloudBibleItem> mark_installed(std::vector<CloudBibleItem> items, const std::set<std::string>& installed) {
  // Other spellings under which an item may be stored. Both sides must be lower case, as they are
  // matched against lower-cased keys. The lookup runs one way, from catalogue id to stored name,
  // which is why "easy" and "ee" each have an entry: an item "NIV-UK" counts as installed when the
  // set holds "nivuk".
  static const std::vector<std::pair<std::string, std::vector<std::string>>> aliases = {
      {"net", {"net_x"}},
      {"niv-uk", {"niv_uk", "nivuk"}},
      {"douay", {"douay-rheims", "douay_rheims"}},
      {"easy", {"ee"}},
      {"ee", {"easy"}},
  };
  for (auto& it : items) {
    std::string key = lower_ascii(trim(it.id));
    bool inst = installed.contains(key);
    if (!inst) {
      for (auto& [k, alts] : aliases) {
        if (k != key) continue;
        for (auto& a : alts) inst = inst || installed.contains(a);
      }
    }
    // Replaces whatever flag the catalogue carried, so the database alone decides. The default
    // flag below is only raised here, never cleared.
    it.is_installed = inst;
    if (key == "kjv" || key == "nkjv") it.is_default = true;
  }
  return items;
}

// Taken by value so that the match can be moved out. With duplicate ids the first wins, and the id
// is not trimmed before comparing.
std::optional<CloudBibleItem> find_catalog_item(std::vector<CloudBibleItem> items, std::string_view id) {
  for (auto& it : items)
    if (iequals(it.id, id)) return std::move(it);
  return std::nullopt;
}

// Relies on mark_installed having run; catalogue order is kept.
std::vector<CloudBibleItem> not_installed_items(std::vector<CloudBibleItem> items) {
  std::vector<CloudBibleItem> out;
  for (auto& it : items)
    if (!it.is_installed) out.push_back(std::move(it));
  return out;
}

Result<std::vector<CloudBibleItem>> fetch_cloud_catalog(App& app, DatabaseState& state, CatalogSource* source) {
  CatalogSource from = CatalogSource::fetched;
  std::string url = bible_cloud_base_url() + "/catalog.json";
  fs::path cache = assets::assets_dir(app) / "bibles_catalog_cache.json";

  std::optional<std::vector<CloudBibleItem>> items;
  http::Request req;
  req.url = url;
  req.timeout_seconds = 10;
  auto resp = http::get(req);
  if (resp && resp->status >= 200 && resp->status <= 299) {
    // Parsed first: a body that is not a catalogue leaves the last good cache as it was.
    if (auto parsed = parse_catalog(resp->body)) {
      items = std::move(*parsed);
      // A failed cache write costs only the next offline start; the fetched list is still used.
      if (auto w = platform::write_file_atomic(cache, resp->body); !w)
        log::warn("bible_cloud", "[BibleCloud] could not cache the catalogue: {}", w.error());
    } else {
      log::warn("bible_cloud", "[BibleCloud] the catalogue from {} does not read: {}", url, parsed.error());
    }
  }
  // Reached after a failed request, a status outside 200 to 299, or a body that did not parse.
  if (!items) {
    from = CatalogSource::cache;
    std::ifstream in(cache, std::ios::binary);
    if (in) {
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // A cache that does not parse is passed over, leaving items empty for the built-in list.
      if (auto parsed = parse_catalog(text)) items = std::move(*parsed);
    }
  }
  if (!items) {
    from = CatalogSource::built_in;
    items = cloud_bible_catalog();
  }
  if (source) *source = from;

  // Locked only now, so a request that waits out its ten seconds does not hold up other users of
  // the database.
  auto guard = state.lock();
  auto installed = installed_cloud_versions(guard.db());
  return mark_installed(std::move(*items), installed);
}

}  // namespace kivo::bible_cloud
