#pragma once
// An asset table read from a folder on disk (e.g. ui/dist), for serving a UI
// build that is not embedded in the binary. Files are read on every get.
#include <filesystem>

#include "context/assets.hpp"

namespace kivo::testhost {

class DirectoryAssets final : public context::AssetTable {
 public:
  explicit DirectoryAssets(std::filesystem::path root);

  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
  bool contains(std::string_view key) const override;
  void for_each(const std::function<void(std::string_view, const std::vector<std::uint8_t>&)>& fn) const override;
  std::vector<std::string> keys() const override;
  std::vector<context::HashSource> page_hashes(std::string_view page_key) const override;

 private:
  // The file a key names, or nullopt when the key is not a plain path inside the root (or names
  // a link that leads out of it).
  std::optional<std::filesystem::path> file_of(std::string_view key) const;
  std::filesystem::path root_;
};

}  // namespace kivo::testhost
