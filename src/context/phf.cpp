/*
 * Finds the one table slot where a key can be, by perfect hashing over SipHash. The key's 128-bit
 * hash is cut into three numbers: the first picks a displacement pair, and the pair combines the
 * other two into an index. The packer must hash in exactly the same way, or stored entries would
 * no longer be found.
 */
#include "context/packed_table.hpp"

#include <bit>
#include <cstring>

namespace kivo::context {

namespace {

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  void rounds(int n) {
    for (int i = 0; i < n; ++i) round();
  }
};

// Assembling byte by byte gives the same value on any host byte order and needs no alignment of
// `p`.
std::uint64_t load_le64(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

Hash128 siphash_128(int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1, std::string_view data) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  s.v1 ^= 0xee;
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t n = data.size();
  const std::size_t full = n - n % 8;
  for (std::size_t i = 0; i < full; i += 8) {
    const std::uint64_t m = load_le64(p + i);
    s.v3 ^= m;
    s.rounds(c_rounds);
    s.v0 ^= m;
  }
  // The last block holds the 0 to 7 leftover bytes from the bottom up and the length modulo 256 in
  // its top byte. For 11 bytes, bytes 8 to 10 go to bits 0 to 23 and 11 to bits 56 to 63.
  std::uint64_t b = static_cast<std::uint64_t>(n & 0xff) << 56;
  for (std::size_t i = full; i < n; ++i) b |= static_cast<std::uint64_t>(p[i]) << (8 * (i - full));
  s.v3 ^= b;
  s.rounds(c_rounds);
  s.v0 ^= b;
  s.v2 ^= 0xee;
  s.rounds(d_rounds);
  const std::uint64_t h1 = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  s.v1 ^= 0xdd;
  s.rounds(d_rounds);
  const std::uint64_t h2 = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  return {h1, h2};
}

Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view data) {
  return siphash_128(1, 3, k0, k1, data);
}

PhfHashes phf_hashes(std::uint64_t hash_key, std::string_view key) {
  const Hash128 h = siphash13_128(0, hash_key, key);
  return {static_cast<std::uint32_t>(h.low >> 32), static_cast<std::uint32_t>(h.low),
          static_cast<std::uint32_t>(h.high)};
}

std::optional<std::size_t> phf_candidate(const PackedMap& map, std::size_t entry_count, std::string_view key) {
  if (map.displacement_count == 0 || entry_count == 0) return std::nullopt;
  const PhfHashes h = phf_hashes(map.hash_key, key);
  // With g = 10 and 4 pairs, pair 2 is used. If it is (3, 5), then f1 = 7, f2 = 1 and 10 entries
  // give (5 + 7 * 3 + 1) % 10 = 7. A key that is not in the table gets an index too.
  const PackedDisplacement d = map.displacements[h.g % map.displacement_count];
  return phf_index(h, d, static_cast<std::uint32_t>(entry_count));
}

}  // namespace kivo::context
