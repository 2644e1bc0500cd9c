#pragma once
// Putting a new file into a media folder without ever overwriting one: the
// content goes to a temporary file in the folder first, and that file then
// takes the first free name by an exclusive rename; on any failure the
// temporary file is removed.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace kivo::media {

// The two parts of a name that the numbering keeps: song.mp3 -> (song, .mp3),
// a.tar.gz -> (a.tar, .gz), name. -> (name, .), .hidden -> (.hidden, "").
struct NameParts {
  std::string stem, ext;
};
NameParts split_name(std::string_view name);

// The n-th candidate: the name itself for 0, else stem + "_" + n + ext.
std::string numbered_name(const NameParts& parts, std::uint32_t n);

// What the new file holds: a copy of `source` (its modification time kept),
// or `bytes`.
struct NewContent {
  std::optional<std::filesystem::path> source;
  std::span<const std::uint8_t> bytes;
};

enum class Naming {
  numbered,  // the name, else name_1, name_2, ... (the first free one)
  exact,     // the name or nothing: a taken name is the error file_exists
};

struct Placed {
  std::filesystem::path path;
};

// The error says which step failed: reading the source, or writing in the folder.
struct PlaceError {
  bool source_failed = false;
  std::error_code code;
  std::string why;  // when the refusal is not a system error (a source that is not a regular file)
  std::string message() const { return why.empty() ? code.message() : why; }
};

std::expected<Placed, PlaceError> place_new_file(const std::filesystem::path& folder, std::string_view name,
                                                 const NewContent& content, Naming naming);

}  // namespace kivo::media
