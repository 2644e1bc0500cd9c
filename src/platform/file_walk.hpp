#pragma once
// A depth-first walk over the regular files below a folder. Symbolic links are
// neither followed nor reported; an entry the walk cannot read (a folder it may
// not list) is skipped. Names within a folder are visited in byte order, so two
// walks over the same tree agree.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace kivo::platform {

struct WalkedFile {
  std::filesystem::path path;  // the file itself
  std::string relative;        // its path below the walked folder, "/"-separated
  std::uint64_t size = 0;
};

// Calls fn for every regular file below root. A root that does not exist, or
// is not a folder, gives nothing.
void walk_files(const std::filesystem::path& root, const std::function<void(const WalkedFile&)>& fn);

}  // namespace kivo::platform
