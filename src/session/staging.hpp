#pragma once
// The staging folders the pages fill before an export and read after an
// import, and the path of the automatic backup.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/temp_folders.hpp"

namespace kivo::session {

// A new staging folder "kivo-session-<uuid>" with its empty "idb-blobs" inside.
Result<std::filesystem::path> stage_begin(platform::IssuedTempFolders& temp);

struct StageContent {
  std::optional<std::vector<std::uint8_t>> bytes;
  std::optional<std::string> text;
  bool append = false;  // add to the end of the file instead of replacing it
};

// Writes one file below a staging folder this process issued; replies its path.
Result<std::filesystem::path> stage_write(platform::IssuedTempFolders& temp, const std::string& staging_dir,
                                          const std::string& rel_path, const StageContent& content);

// Removes a session folder this process issued; any other path is left alone and refused.
Result<void> cleanup(platform::IssuedTempFolders& temp, const std::string& dir);

// Backups/session-<local time>.kivo below the library root; makes the folder.
Result<std::filesystem::path> backup_path(const std::filesystem::path& library,
                                          std::chrono::system_clock::time_point now);

// One piece of an unpacked blob file ("idb-blobs/<plain name>") of an import folder.
struct BlobPiece {
  std::uint64_t size = 0;  // the whole file's size
  std::vector<std::uint8_t> bytes;
};
inline constexpr std::uint64_t kMaxBlobPiece = 16u << 20;
Result<BlobPiece> read_blob(platform::IssuedTempFolders& temp, const std::string& import_dir, const std::string& path,
                            std::uint64_t offset, std::uint64_t length);

}  // namespace kivo::session
