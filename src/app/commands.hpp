#pragma once
// The command tables of every subsystem, assembled into one dispatcher.
//
// Each subsystem keeps its rows in src/<subsystem>/commands.cpp, a function
// returning its CommandDef rows; register_all_commands (below) adds every
// table, one line each. A row lists its arguments (ArgSpec) so that they are
// checked before the body runs and the pages can be checked against it.
#include <filesystem>
#include <vector>

#include "core/dispatcher.hpp"

namespace kivo {

// The application core: log, clipboard, version, confirmation dialog, URL
// opening, and the host's file dialogs (open and save).
std::vector<CommandDef> core_commands();

// The sentence-embedding model folder setting and the model's files in it.
std::vector<CommandDef> model_folder_commands();
// Keeps the model folder's setting out of settings_set's reach (the folder
// command above is its one writer).
void reserve_model_folder_setting(App& app);

// Adds every subsystem's table to the dispatcher.
void register_all_commands(Dispatcher& d);

// A path the operator chose in a native dialog: it joins the picked-paths
// registry (commands that take a source path accept it) and the asset scope
// (pages may load it). A path from a save dialog is also a place a session
// package may be written to.
void remember_picked_path(App& app, const std::filesystem::path& path, bool save_dialog = false);

}  // namespace kivo
