#pragma once
// Rules for files that pages, phones and packages name: plain names inside
// a folder, paths confined to allowed folders (links resolved), the indented
// JSON form of the library's index files, and UTF-8 checks on file names.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kivo::library {

// Longest name a folder entry may have, in bytes.
inline constexpr std::size_t kMaxNameBytes = 255;

// A plain file name: not "", "." or "..", no '/', '\' or NUL, at most
// kMaxNameBytes bytes. Joined to its folder it names an entry of that folder.
bool plain_file_name(std::string_view name);

// The refusal for a name that is not plain, e.g. "Invalid file name 'a/b':
// it must be a plain file name inside the Songs folder".
std::string invalid_name(std::string_view name, std::string_view folder_label);

// True when `path` lies below `folder`, both given in canonical form.
bool strictly_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

enum class Where { inside, missing, outside };

struct Located {
  Where where = Where::missing;
  std::filesystem::path path;  // canonical when inside
};

// For reading: resolves `path` with every link followed. Inside when the
// result lies below one of `roots` (each resolved too); missing when nothing
// is there (or a link is broken).
Located locate_file(const std::filesystem::path& path, std::span<const std::filesystem::path> roots);

// For removal: the folder part is resolved and the entry's own name kept, so
// a link is removed itself, never its target. Inside only when both the entry
// and what it resolves to lie below the roots; a link that points out is outside.
Located locate_entry(const std::filesystem::path& path, std::span<const std::filesystem::path> roots);

// The written form of bookmarks.json and media.json: two spaces per level,
// one member or element per line, ": " after keys, members in byte order of
// their keys, only the escapes JSON requires, no newline at the end.
std::string indented_json(const json& value);

bool valid_utf8(std::string_view text);
// Every invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view text);
// A path's text for a reply, with any invalid sequence replaced.
std::string path_text(const std::filesystem::path& path);

// The system's message for an errno value.
std::string os_message(int err);

// The whole file; the error is the system's message.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// An index file of the library (bookmarks.json, media.json): null when it is
// absent or holds no JSON; a read failure or text that is not UTF-8 is an error.
Result<json> read_json_index(const std::filesystem::path& file);

// Removes one folder entry (never a folder, never what a link points to);
// the error is the system's message.
Result<void> unlink_entry(const std::filesystem::path& path);

}  // namespace kivo::library
