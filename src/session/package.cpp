/*
 * Holds the rules for what a session package may contain, working on texts and JSON values in
 * memory without touching a file. Path tests decide which library files stay out and which entries
 * are blobs. The manifest functions build, print and check the manifest. On import, schema_error
 * judges the manifest first, then placeholder_paths names the blobs the IndexedDB dump needs, then
 * check_dump tests its records and drops stores outside the table. Those functions report a
 * problem as a message and success as an empty optional. The tables are built on first use and
 * stay constant.
 */
#include "session/package.hpp"

#include <algorithm>

#include <array>
#include <ctime>

#include <fmt/format.h>

#include "core/speech_services.hpp"
#include "platform/confine.hpp"

namespace kivo::session {

namespace {

// Runs one step past the end so that the last piece is pushed too. Empty pieces are kept: "Media/"
// gives "Media" and "", and an empty text gives one empty piece. The pieces point into the
// caller's text and must not outlive it.
std::vector<std::string_view> split(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '/') {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// The extension as the last dot of the last name gives it; a leading dot alone is no extension.
std::optional<std::string_view> extension(std::string_view name) {
  // Folders are cut off first, otherwise the dot in "Songs.v2/readme" would count. A name ending
  // in a dot has an empty extension, not a missing one.
  auto slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Folds A to Z alone, independent of the locale; other bytes must match exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// These formats are compressed already, so deflating them again costs time and saves next to
// nothing.
constexpr std::array<std::string_view, 12> kStoredExtensions = {"jpeg", "jpg", "png", "gif", "webp", "webm",
                                                                "mp4",  "mov", "mp3", "m4a", "aac",  "flac"};

// Names that meta may not supply. source_library_root is refused even when build_manifest leaves
// it out because the root is empty.
const char* const kCoreKeys[] = {"schema_version", "created_at", "library_file_count", "total_file_count",
                                 "source_library_root"};

// A placeholder object ends the descent, so its other members are not searched, and __kivoBlob
// wins where both names hold a text. A marker that holds no text is treated as ordinary data.
// Paths used by several records appear several times.
void collect_placeholders(const json& v, std::vector<std::string>& out) {
  if (v.is_array()) {
    for (const auto& item : v) collect_placeholders(item, out);
  } else if (v.is_object()) {
    if (auto it = v.find("__kivoBlob"); it != v.end() && it->is_string()) {
      out.push_back(it->get<std::string>());
      return;
    }
    if (auto it = v.find("__kivoDataUrl"); it != v.end() && it->is_string()) {
      out.push_back(it->get<std::string>());
      return;
    }
    for (const auto& [k, item] : v.items()) collect_placeholders(item, out);
  }
}

}  // namespace

// Whole path parts are compared, case included: "Media/Cache" and "Media/Cache/x" are excluded,
// while "Media/Cached.png" is not.
bool is_excluded_library_path(std::string_view relative) {
  auto parts = split(relative);
  if (parts.empty()) return false;
  if (parts[0] == "Backups" || parts[0] == "Bibles") return true;
  return parts.size() >= 2 && parts[0] == "Media" && parts[1] == "Cache";
}

// The icon is stored whatever its extension; otherwise "a.JPG" is stored and "a.json" is deflated
// at the given level.
EntryMethod session_zip_options(std::string_view entry_name, int level) {
  if (entry_name == kIconEntry) return {true, 0};
  if (auto ext = extension(entry_name)) {
    for (auto s : kStoredExtensions)
      if (ascii_iequal(*ext, s)) return {true, 0};
  }
  return {false, level};
}

// Gives up size for speed as n grows: 199 gives 9, 200 gives 6 and 800 gives 1.
int package_level(std::size_t n) {
  if (n < 200) return 9;
  if (n < 800) return 6;
  return 1;
}

std::string rfc3339_utc(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  auto secs = ns / 1'000'000'000;
  auto frac = ns % 1'000'000'000;
  // Division rounds toward zero, so times before 1970 leave a negative fraction. Half a second
  // before the epoch gives secs 0 and frac -500,000,000, which becomes secs -1 and frac
  // 500,000,000: 23:59:59.500 on the last day of 1969.
  if (frac < 0) {
    frac += 1'000'000'000;
    --secs;
  }
  std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                tm.tm_hour, tm.tm_min, tm.tm_sec);
  // Uses the shortest of 3, 6 or 9 digits that loses nothing: 120 ms gives ".120", 250 µs gives
  // ".000250", and a whole second gives no fraction.
  if (frac != 0) {
    if (frac % 1'000'000 == 0) out += fmt::format(".{:03}", frac / 1'000'000);
    else if (frac % 1'000 == 0) out += fmt::format(".{:06}", frac / 1'000);
    else out += fmt::format(".{:09}", frac);
  }
  return out + "+00:00";
}

json build_manifest(const ManifestCounts& counts, std::string_view source_library_root, std::string_view created_at,
                    const json& meta) {
  json m = json::object();
  m["schema_version"] = kSchemaVersion;
  m["created_at"] = created_at;
  m["library_file_count"] = counts.library_files;
  m["total_file_count"] = counts.total_files;
  if (!source_library_root.empty()) m["source_library_root"] = source_library_root;
  if (meta.is_object()) {
    for (const auto& [key, value] : meta.items()) {
      bool core = false;
      for (const char* k : kCoreKeys) core = core || key == k;
      // The core's own keys describe this package; the pages cannot replace them.
      if (!core) m[key] = value;
    }
  }
  return m;
}

bool names_root(std::string_view text, std::string_view root) {
  if (root.empty()) return false;
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t start = 0; start < text.size(); ++start) {
    // i walks text and j walks root; an escape moves i by three and j by one.
    std::size_t i = start, j = 0;
    while (j < root.size() && i < text.size()) {
      char c = text[i];
      std::size_t step = 1;
      // A percent sign without two hex digits after it stands for itself.
      if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
        c = static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
        step = 3;
      }
      if (c != root[j]) break;
      i += step;
      ++j;
    }
    if (j == root.size()) return true;
  }
  return false;
}

// The replace handler puts U+FFFD where a string holds invalid UTF-8; the default handler would
// throw.
std::string manifest_text(const json& manifest) {
  return manifest.dump(2, ' ', false, json::error_handler_t::replace);
}

// Only a non-negative integer is quoted as Some(n); a missing, negative, fractional or text
// version is reported as None.
std::optional<std::string> schema_error(const json& manifest) {
  std::string found = "None";
  if (manifest.is_object()) {
    auto it = manifest.find("schema_version");
    if (it != manifest.end() && it->is_number_integer()) {
      // The JSON library keeps parsed non-negative integers as unsigned and integers set from
      // signed C++ values as signed, so both forms are compared. Testing unsigned first keeps huge
      // values from wrapping to negative.
      if (it->is_number_unsigned()) {
        if (it->get<std::uint64_t>() == static_cast<std::uint64_t>(kSchemaVersion)) return std::nullopt;
        found = fmt::format("Some({})", it->get<std::uint64_t>());
      } else if (it->get<std::int64_t>() >= 0) {
        if (it->get<std::int64_t>() == kSchemaVersion) return std::nullopt;
        found = fmt::format("Some({})", it->get<std::int64_t>());
      }
    }
  }
  return fmt::format("Unsupported session format (schema {}, expected {})", found, kSchemaVersion);
}

// The stores check_dump lets through. An empty key path means the records do not carry their key,
// so the dump must list it separately under "keys"; two names form a compound key, and each record
// needs both.
const std::vector<DumpedStore>& dumped_stores() {
  static const std::vector<DumpedStore> rows = {
      {"bookmarks", {"id"}},     {"notes", {"id"}},      {"songs", {"id"}},
      {"presentations", {"id"}}, {"presentationSlides", {"presentationId", "slideIndex"}},
      {"mediaItems", {"id"}},    {"mediaData", {}},      {"settings", {}},
      {"savedOverlays", {"id"}},
  };
  return rows;
}

namespace {

// A key the pages' database takes, as JSON can hold one: a text, a number, or a list of keys.
bool valid_key(const json& key, int depth = 0) {
  if (key.is_string() || key.is_number()) return true;
  // Lists may nest eight deep, which bounds the recursion. An empty list passes; null, booleans
  // and objects do not.
  if (!key.is_array() || depth >= 8) return false;
  for (const auto& part : key)
    if (!valid_key(part, depth + 1)) return false;
  return true;
}

// Names just the kind of value, so error messages do not repeat what a record contains.
std::string brief(const json& v) {
  switch (v.type()) {
    case json::value_t::object: return "an object";
    case json::value_t::array: return "a list";
    case json::value_t::string: return "a text";
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a boolean";
    default: return "a number";
  }
}

}  // namespace

// Changes the dump in place, and stores erased before a problem is found stay erased. A known
// store that is absent is no error.
std::optional<std::string> check_dump(json& indexeddb) {
  if (!indexeddb.is_object()) return "indexeddb.json is not a JSON object";
  for (auto it = indexeddb.begin(); it != indexeddb.end();) {
    const std::string& name = it.key();
    auto row = std::find_if(dumped_stores().begin(), dumped_stores().end(), [&](const DumpedStore& d) { return d.name == name; });
    if (row == dumped_stores().end()) {
      // erase returns the next member, which is why the loop header does not advance. name refers
      // to the erased member and must not be used after this.
      it = indexeddb.erase(it);
      continue;
    }
    const json& member = *it;
    const std::string store = fmt::format("the {} store", name);
    if (!member.is_object()) return fmt::format("{} is {}, not an object", store, brief(member));
    auto values = member.find("values");
    if (values == member.end() || !values->is_array()) return fmt::format("{} has no list of records", store);
    if (auto keyed = member.find("keyed"); keyed != member.end() && !keyed->is_boolean())
      return fmt::format("{} says whether its records are keyed with {}, not a boolean", store, brief(*keyed));
    // Keys and values are paired by position, so their counts must agree. Messages number records
    // from 1.
    if (row->key_path.empty()) {
      auto keys = member.find("keys");
      if (keys == member.end() || !keys->is_array() || keys->size() != values->size())
        return fmt::format("{} has no key for each of its {} records", store, values->size());
      for (std::size_t i = 0; i < keys->size(); ++i)
        if (!valid_key((*keys)[i])) return fmt::format("{} has {} as the key of record {}", store, brief((*keys)[i]), i + 1);
    } else {
      for (std::size_t i = 0; i < values->size(); ++i) {
        const json& record = (*values)[i];
        if (!record.is_object()) return fmt::format("record {} of {} is {}, not an object", i + 1, store, brief(record));
        for (auto field : row->key_path) {
          auto key = record.find(std::string(field));
          if (key == record.end() || !valid_key(*key))
            return fmt::format("record {} of {} has no usable {}", i + 1, store, field);
        }
      }
    }
    ++it;
  }
  return std::nullopt;
}

bool is_blob_entry(std::string_view path) {
  // The length test comes before the index, keeping it in range, and refuses the bare folder with
  // or without its slash. Import applies this test to entries and to placeholders alike, so a
  // record can point only to a file that gets unpacked.
  if (!path.starts_with(kBlobFolder) || path.size() <= kBlobFolder.size() + 1 || path[kBlobFolder.size()] != '/')
    return false;
  return platform::is_plain_file_name(path.substr(kBlobFolder.size() + 1));
}

std::vector<std::string> placeholder_paths(const json& dump) {
  std::vector<std::string> out;
  collect_placeholders(dump, out);
  return out;
}

const std::vector<ComputerSettings>& computer_settings() {
  static const std::vector<ComputerSettings> rows = [] {
    ComputerSettings general{"app_general", {"aiBaseUrl", "aiChatUrl", "refererUrl"}};
    // Every speech address row adds its setting here, so a new row is covered without a change to
    // this list.
    for (const auto& address : speech_address_rows()) general.fields.push_back(address.setting);
    general.fields.insert(general.fields.end(), {"aiApiKey", "sttApiKey"});
    return std::vector<ComputerSettings>{general};
  }();
  return rows;
}

// Puts this computer's own values over the listed fields of the incoming settings records. A dump
// whose settings store lacks either list is left as it is.
void keep_computer_settings(json& indexeddb, const std::function<std::optional<json>(std::string_view record)>& own) {
  if (!indexeddb.is_object()) return;
  auto store = indexeddb.find("settings");
  if (store == indexeddb.end() || !store->is_object()) return;
  auto keys = store->find("keys");
  auto values = store->find("values");
  if (keys == store->end() || values == store->end() || !keys->is_array() || !values->is_array()) return;
  for (const auto& row : computer_settings()) {
    std::optional<json> mine;
    // own is asked at most once per row, and only if the dump has that record. The flag is
    // separate because an empty answer is a valid one.
    bool read = false;
    // Goes backwards because erasing shifts the later positions; those still to be visited keep
    // theirs. Repeated keys are all handled.
    for (std::size_t i = keys->size(); i-- > 0;) {
      if (!(*keys)[i].is_string() || (*keys)[i].get_ref<const std::string&>() != row.record) continue;
      if (!read) {
        mine = own(row.record);
        read = true;
      }
      if (i >= values->size() || !(*values)[i].is_object()) {
        // Not a record the pages could read field by field: it does not come in at all.
        keys->erase(i);
        // Key and value go together, or every later record would be paired with the wrong key.
        // There may be no value when keys is the longer list.
        if (i < values->size()) values->erase(i);
        continue;
      }
      json& record = (*values)[i];
      for (auto field : row.fields) {
        const std::string name(field);
        // A field this computer has not set is removed rather than left, so an aiApiKey from the
        // package does not stay when there is none here.
        if (mine && mine->is_object() && mine->contains(name)) record[name] = (*mine)[name];
        else record.erase(name);
      }
    }
  }
}

}  // namespace kivo::session
