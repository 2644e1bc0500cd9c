#pragma once
// Writing a session package: the staged dumps, the library folder's files, the
// manifest and the icon, into a temporary file beside the destination that is
// renamed over it once complete.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "core/result.hpp"
#include "platform/temp_folders.hpp"

namespace kivo::session {

struct ExportRequest {
  std::filesystem::path dest;
  std::string staging_dir;
  json meta;  // members copied into the manifest when an object
};

// Called after each file is written into the package (the icon not counted).
using ExportProgress = std::function<void(std::size_t done, std::size_t total)>;

// Writes the package and removes the staging folder; replies with dest as given.
// On failure the previous file at dest, the library and the staging folder stay as they were.
Result<std::string> export_package(platform::IssuedTempFolders& temp, const std::filesystem::path& library,
                                   const ExportRequest& request, const ExportProgress& progress,
                                   std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace kivo::session
