#pragma once
// Where the program keeps its files on Linux.
//   app data:  $XDG_DATA_HOME/com.kivo.kivodex (default ~/.local/share/com.kivo.kivodex)
//   documents: the XDG documents folder, else $HOME/Documents
//   resources: $KIVO_RESOURCE_DIR, else the "resources" folder beside the executable
#include <filesystem>
#include <optional>

#include "core/app.hpp"

namespace kivo::platform {

inline constexpr const char* kIdentifier = "com.kivo.kivodex";

std::filesystem::path home_dir();
std::filesystem::path documents_dir();
std::filesystem::path app_data_dir();
std::filesystem::path executable_dir();
std::filesystem::path resource_dir();

// All of the above; a data_dir override replaces the app data folder.
AppPaths resolve_paths(const std::optional<std::filesystem::path>& data_dir = std::nullopt);

}  // namespace kivo::platform
