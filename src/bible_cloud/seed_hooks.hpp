#pragma once
// What the cloud installs use of the Bible file reader and the seed.
#include <filesystem>
#include <optional>
#include <string>

#include "core/app.hpp"
#include "core/result.hpp"

namespace kivo::bible_cloud {

std::optional<std::filesystem::path> find_bible_file(App& app, const std::string& name);
void spawn_bible_seed(App& app);

}  // namespace kivo::bible_cloud
