#pragma once
// Installing a verified package into the user's own copy of the program: the
// package is unpacked beside the installation folder, the two folders are
// swapped by rename, and the new program is started.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "update/updater.hpp"

namespace kivo::update {

// The program's file inside an installation folder.
inline constexpr std::string_view kProgramFile = "kivodex";
// The names our external helpers are started under; cleanup ends only those we started.
inline const std::vector<std::string> kCleanupNames{"whisper-cli", "soffice.bin", "soffice"};

// The installation folder an update may replace: the folder of the running
// program when it is the user's own installation. A copy installed for all
// users is refused with a pointer to the system's package tools.
Result<std::filesystem::path> install_target(App& app, const UpdaterConfig& config);

// Unpacks the package file beside `folder` (free space checked first) and
// swaps it in; nothing is replaced unless every entry came out whole, and the
// old folder is restored on any failure. More entries or more unpacked bytes
// than the caps refuse the package before anything is written. Returns the
// new program's path.
Result<std::filesystem::path> apply_package(const std::filesystem::path& folder, const std::filesystem::path& package,
                                            const PackageLimits& limits = {});

// Starts the program on its own, outside this process's group.
Result<void> relaunch(const std::filesystem::path& program, const std::vector<std::string>& args);

void end_own_children();

}  // namespace kivo::update
