#pragma once
// Detached signatures in the minisign format (Ed25519), checked with libsodium.
//
// A public key is the two-line key file ("untrusted comment: ..." and the
// base64 key line), that file base64-encoded as a whole (the form the
// settings keep), or the key line alone. A signature is the four-line .minisig
// file, or that file base64-encoded.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kivo::update {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

Result<PublicKey> parse_public_key(std::string_view text);

// Ok when `signature` is a valid signature of `message` by `key`, its trusted
// comment included.
Result<void> verify(const PublicKey& key, std::string_view signature, std::string_view message);
// The same for the first `size` bytes of an open file, read in pieces (the
// prehashed form) or mapped (the legacy form): never copied whole into memory.
Result<void> verify_file(const PublicKey& key, std::string_view signature, int fd, std::uint64_t size);

// Standard base64 (padding required); nullopt-like failure on bad input.
Result<std::string> base64_decode(std::string_view text);

}  // namespace kivo::update
