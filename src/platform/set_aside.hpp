#pragma once
// Files the program cannot use are moved out of the way, never deleted: a
// damaged database, or a plain file where one of the program's folders must
// be. The file keeps its folder and gets a dated name ("kivo.db" becomes
// "kivo.damaged-2025-01-31-101500.db"), so the operator can find it, take it
// elsewhere, or hand it to someone who can read it.
//
// And when the program cannot write where it keeps its data, the words for
// why: the folder is read-only, not the user's to write, or its disk is full.
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kivo::platform {

// "2025-01-31-101500", in local time.
std::string set_aside_stamp(std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

// The name `path` gets when it is set aside as `why` ("damaged"): the stem,
// "." why "-" stamp, then the extension. Pure; see set_aside for the rename.
std::filesystem::path set_aside_name(const std::filesystem::path& path, std::string_view why, std::string_view stamp);

// Renames `path` to its set-aside name in the same folder (a name already
// taken gets "-2", "-3", ...; nothing is ever replaced) and answers the new
// path. Each companion suffix ("-wal") names a file beside it that goes along
// under the new name plus that suffix, when it exists. The error names the
// file and the system's reason.
Result<std::filesystem::path> set_aside(const std::filesystem::path& path, std::string_view why,
                                        std::initializer_list<std::string_view> companions = {});

// Why nothing can be written into `folder`, as seen by creating a small file
// there (and removing it again): nothing when a write goes through.
struct WriteProblem {
  enum class Kind { missing, read_only, no_access, full, other } kind = Kind::other;
  std::string cause;  // the system's words
};
std::optional<WriteProblem> write_problem(const std::filesystem::path& folder, std::size_t probe_bytes = 64 * 1024);

// The free space of the disk that holds `folder` for this user, in bytes (0 when unknown).
std::uintmax_t free_space(const std::filesystem::path& folder);

}  // namespace kivo::platform
