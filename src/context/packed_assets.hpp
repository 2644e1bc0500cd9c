#pragma once
// The asset table over packed data (see packed_table.hpp): the embedded one
// and any other table the packer produced (the tests pack a fixture folder).
#include <span>

#include "context/assets.hpp"
#include "context/packed_table.hpp"

namespace kivo::context {

class PackedAssetTable final : public AssetTable {
 public:
  explicit PackedAssetTable(const PackedTableData& data) : data_(data) {}

  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
  bool contains(std::string_view key) const override;
  void for_each(const std::function<void(std::string_view, const std::vector<std::uint8_t>&)>& fn) const override;
  std::vector<std::string> keys() const override;
  std::vector<HashSource> page_hashes(std::string_view page_key) const override;

  // The stored Brotli stream of a key, as it lies in read-only data.
  std::optional<std::span<const unsigned char>> stream(std::string_view key) const;
  std::vector<HashSource> global_hashes() const;
  const PackedTableData& data() const { return data_; }

 private:
  const PackedAsset* find(std::string_view key) const;
  const PackedTableData& data_;
};

// Decompresses one complete Brotli stream; nullopt when it is not one.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const unsigned char> stream);

}  // namespace kivo::context

// The packed data compiled into this binary (generated at build time).
extern const kivo::context::PackedTableData kivo_embedded_table;
