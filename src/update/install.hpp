#pragma once
// Installing a verified package into the user's own copy of the program: the
// package is unpacked beside the installation folder, the two folders are
// exchanged in one rename, and the new program is started.
//
// Names beside the installation folder F (all of them ours alone):
//   .F.update-<id>  the package as it is unpacked; after the exchange, the
//                   copy it replaced, until that is removed
//   .F.old-<id>     the installed copy moved aside, where the file system
//                   cannot exchange two folders and the swap takes two renames
// A kill leaves F whole at every point but one: between the two renames of
// the second way. The next start then finishes the swap (with .F.update-<id>
// of the same id) or puts the old copy back, and removes the rest. Both the
// install and that recovery hold the folder beside F under an exclusive lock.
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

// Finishes or undoes a swap of `folder` that a kill interrupted and removes
// what interrupted installs left beside it. A run installing there at the
// moment is left alone. Returns how many leftovers went.
std::size_t recover_install(const std::filesystem::path& folder);
// The same for the user's own installation folder (start-up).
std::size_t recover_install(App& app);

// Starts the program on its own, outside this process's group.
Result<void> relaunch(const std::filesystem::path& program, const std::vector<std::string>& args);

void end_own_children();

}  // namespace kivo::update
