#pragma once
// The session package: one ZIP file (".kivo") holding the pages' dumps, the
// library folder's files, a manifest and the program icon. These are the rules
// both the writer and the reader keep.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kivo::session {

inline constexpr int kSchemaVersion = 1;
inline constexpr std::string_view kManifestEntry = "manifest.json";
inline constexpr std::string_view kIconEntry = "icon.png";
inline constexpr std::string_view kIndexedDbEntry = "indexeddb.json";
inline constexpr std::string_view kLocalStorageEntry = "localstorage.json";
inline constexpr std::string_view kBlobFolder = "idb-blobs";
inline constexpr std::string_view kLibraryPrefix = "library/";

// Folder name prefixes in the temporary folder.
inline constexpr std::string_view kStagingPrefix = "kivo-session-";
inline constexpr std::string_view kImportPrefix = "kivo-session-import-";

// Library paths ("/"-separated, relative to the library root) that never travel:
// Backups, Bibles and the upload cache Media/Cache. Compared name by name, case-sensitively.
bool is_excluded_library_path(std::string_view relative);

// How one entry is written: Stored for pictures, audio and video that are
// compressed already (and the icon), else Deflated at the package's level.
struct EntryMethod {
  bool stored = false;
  int level = 0;  // deflate level, when not stored
};
EntryMethod session_zip_options(std::string_view entry_name, int level);

// The package's deflate level from n, the number of staged and library files.
int package_level(std::size_t n);

// UTC as RFC 3339 with the offset "+00:00" and 0, 3, 6 or 9 fraction digits.
std::string rfc3339_utc(std::chrono::system_clock::time_point t);

struct ManifestCounts {
  std::size_t library_files = 0;
  std::size_t total_files = 0;
};

// The manifest: the core's keys, then each member of `meta` (when it is an
// object) whose name is not one of the core's keys. An empty
// `source_library_root` leaves that key out.
json build_manifest(const ManifestCounts& counts, std::string_view source_library_root, std::string_view created_at,
                    const json& meta);

// Whether `text` names `root` anywhere, written plainly or with any of its
// bytes percent-encoded (as the pages write local-file addresses).
bool names_root(std::string_view text, std::string_view root);

// Two-space indent, keys in byte order, no newline at the end.
std::string manifest_text(const json& manifest);

// "Unsupported session format (schema …, expected 1)" when the manifest's
// schema_version is not the integer 1; nothing when it is.
std::optional<std::string> schema_error(const json& manifest);

// True for "idb-blobs/<plain name>", the only place a placeholder may point to.
bool is_blob_entry(std::string_view path);

// The stores a dump carries, in the order the pages write them, and the key
// path of each (the pages' database schema): records of a store with a key
// path carry their key; the others come with a list of keys beside them.
struct DumpedStore {
  std::string_view name;
  std::vector<std::string_view> key_path;  // empty: keys out of line
};
const std::vector<DumpedStore>& dumped_stores();

// Checks "indexeddb.json" as parsed, so that the pages' restore cannot fail on
// it once the library has changed: each store's member an object with a
// list of records, each record (or its key beside it) with a key the
// database takes. Members that name no dumped store are dropped. Answers what
// is wrong, naming the store and the record.
std::optional<std::string> check_dump(json& indexeddb);

// Every path named by a placeholder ({__kivoBlob: path} or {__kivoDataUrl: path}) in a dump.
std::vector<std::string> placeholder_paths(const json& dump);

// Settings of this computer that no package brings in: where the AI and the
// speech services are reached (their keys go only there) and the keys
// themselves. Each row names a record of the pages' settings store and its fields.
struct ComputerSettings {
  std::string_view record;
  std::vector<std::string_view> fields;
};
const std::vector<ComputerSettings>& computer_settings();

// Puts this computer's own values in place of those a dump's settings store
// carries for the fields above: `own` gives the core's record of a key (or
// nothing), and a field it lacks is taken out of the dump's record.
void keep_computer_settings(json& indexeddb, const std::function<std::optional<json>(std::string_view record)>& own);

}  // namespace kivo::session
