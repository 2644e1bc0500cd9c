#pragma once
// The layout of a packed asset table as the build-time packer emits it, and
// the lookup over it. The packer and the runtime share this file, so the two
// sides cannot drift apart.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kivo::context {

struct PackedDisplacement {
  std::uint32_t d1, d2;
};

// One asset: its URL-path key and its Brotli stream, a slice of the blob.
struct PackedAsset {
  const char* key;
  std::uint32_t key_size;
  std::uint64_t offset;
  std::uint64_t size;
};

// One hash source: kind 0 = script, 1 = style; text "'sha256-…'".
struct PackedHash {
  std::uint8_t kind;
  const char* text;
};

// One HTML page's own hash sources: a run of the page-source array.
struct PackedPage {
  const char* key;
  std::uint32_t key_size;
  std::uint32_t first;
  std::uint32_t count;
};

struct PackedMap {
  std::uint64_t hash_key;
  const PackedDisplacement* displacements;
  std::size_t displacement_count;
};

struct PackedTableData {
  const unsigned char* blob;
  std::uint64_t blob_size;
  PackedMap asset_map;
  const PackedAsset* assets;
  std::size_t asset_count;
  const PackedHash* global_hashes;
  std::size_t global_hash_count;
  PackedMap page_map;
  const PackedPage* pages;
  std::size_t page_count;
  const PackedHash* page_hashes;
  std::size_t page_hash_count;
};

// SipHash-1-3 with a 128-bit result, over `data` with the keys (k0, k1).
struct Hash128 {
  std::uint64_t low, high;
};
Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view data);
// The same with any round counts (2-4 has published test vectors).
Hash128 siphash_128(int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1, std::string_view data);

// The three numbers a key's hash yields for the displacement lookup.
struct PhfHashes {
  std::uint32_t g, f1, f2;
};
PhfHashes phf_hashes(std::uint64_t hash_key, std::string_view key);

// The entry index a key maps to with displacement pair (d1, d2).
inline std::uint32_t phf_index(const PhfHashes& h, PackedDisplacement d, std::uint32_t entry_count) {
  return static_cast<std::uint32_t>(d.d2 + h.f1 * d.d1 + h.f2) % entry_count;
}

// The candidate entry for `key` (to be compared by the caller), or nullopt
// when the map has no displacements or no entries.
std::optional<std::size_t> phf_candidate(const PackedMap& map, std::size_t entry_count, std::string_view key);

}  // namespace kivo::context
