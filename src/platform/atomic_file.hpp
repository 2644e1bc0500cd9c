#pragma once
// Whole-file writes that never leave a half-written file behind: the bytes go
// to a temporary file in the destination's folder, are flushed to disk, and
// the temporary file is then renamed over the destination.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "core/result.hpp"

namespace kivo::platform {

// Writes all of data to an open file descriptor, going on after interruptions; false with errno set.
bool write_all(int fd, const std::uint8_t* data, std::size_t size);

// `mode` is the file's permission bits from its creation on (0600 for secrets).
Result<void> write_file_atomic(const std::filesystem::path& dest, std::span<const std::uint8_t> bytes,
                               unsigned mode = 0644);
Result<void> write_file_atomic(const std::filesystem::path& dest, std::string_view text, unsigned mode = 0644);

// The same, with the bytes handed over piece by piece: `produce` calls `write`
// for each piece (false once a write failed, after which it should stop), so a
// large file is never held whole. `produce` returns false to give up.
using PieceWriter = std::function<bool(std::string_view piece)>;
Result<void> write_file_atomic(const std::filesystem::path& dest, const std::function<bool(const PieceWriter& write)>& produce,
                               unsigned mode = 0644);

// Copies `source` to `dest` the same way; `dest` appears complete or not at all.
Result<void> copy_file_atomic(const std::filesystem::path& source, const std::filesystem::path& dest);

// Removes the temporary files that interrupted writes of `dest` left beside it
// (a process killed between creating one and its rename). Only for a moment
// when no write of `dest` can be running, such as the start of the program.
// Returns how many were removed.
std::size_t remove_stale_temp_files(const std::filesystem::path& dest);

// Whether a file name is one of the program's own temporary names:
// ".<name>.tmp-XXXXXX" (the writes above), ".<name>.tmp-<uuid>" (a package
// written beside its destination) and ".<name>.tmp-<uuid>.XXXXXX" (the ZIP
// library's file while it writes that package).
bool is_temp_name(std::string_view file_name);
// Removes the regular files of this user with such names in `folder` and, to
// `depth` levels, in its subfolders (links are not followed). Only for a
// moment when no write of this program can be running there. Returns how many
// were removed.
std::size_t remove_temp_files_in(const std::filesystem::path& folder, int depth = 0);

}  // namespace kivo::platform
