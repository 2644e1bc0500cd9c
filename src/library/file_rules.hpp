#pragma once
// The library's own file rules: the refusal texts for names, the indented
// JSON form of the library's index files (read and written through
// library/index_files), and UTF-8 checks on file names. Where a name or path
// may lead is decided by platform/confine.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kivo::library {

// The refusal for a name that is not plain (platform::is_plain_file_name), e.g.
// "Invalid file name 'a/b': it must be a plain file name inside the Songs folder".
std::string invalid_name(std::string_view name, std::string_view folder_label);

// Why a song or note file name to be written cannot be used: it holds a
// control character, a text-direction override or isolate (which make a name
// read otherwise than it is) or a byte-order mark. The refusal shows each such
// character as "<U+202E>". Nothing when the name is fine.
std::optional<std::string> name_character_problem(std::string_view name, std::string_view folder_label);

// The most a song or note file, or an index file, may hold: text files of
// the library are read whole, and nothing the pages write comes near this.
inline constexpr std::uint64_t kMaxTextFileBytes = 8ull << 20;
// Song files read by one song_read_files call.
inline constexpr std::size_t kMaxSongReadBatch = 2000;
inline constexpr std::uint64_t kMaxIndexFileBytes = 64ull << 20;
// The most file_read_buffer answers (a converted presentation's PDF).
inline constexpr std::uint64_t kMaxReadBufferBytes = 64ull << 20;

// The written form of bookmarks.json and media.json: two spaces per level,
// one member or element per line, ": " after keys, members in byte order of
// their keys, only the escapes JSON requires, no newline at the end.
// Written to `dest` atomically, a piece at a time: a long list is never held
// as one text.
Result<void> write_indented_json(const std::filesystem::path& dest, const json& value);
// The same form written from `text`, checked JSON, without building it: its texts and numbers as
// they are written there, its members in their order.
Result<void> write_indented_json_text(const std::filesystem::path& dest, std::string_view text);

bool valid_utf8(std::string_view text);
// Every invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view text);
// A path's text for a reply, with any invalid sequence replaced.
std::string path_text(const std::filesystem::path& path);

// The system's message for an errno value.
std::string os_message(int err);

// Removes one folder entry (never a folder, never what a link points to);
// the error is the system's message.
Result<void> unlink_entry(const std::filesystem::path& path);

}  // namespace kivo::library
