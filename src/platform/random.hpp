#pragma once
// Randomness from the kernel's secure source, for every module that names or
// keys something: UUIDs, tokens, page keys, file-name suffixes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kivo::platform {

// Fills `out` from getrandom(2). Throws std::system_error when the kernel refuses.
void secure_random(std::span<std::uint8_t> out);

// A random RFC 4122 version-4 UUID in canonical text form (36 characters, lower case).
std::string uuid_v4();

// `bytes` random bytes as lower-case hex (twice as many characters).
std::string random_hex(std::size_t bytes);

}  // namespace kivo::platform
