#pragma once
// Randomness for the phone remote: the pairing PIN, ports, identities,
// device tokens and socket ids all come from the kernel's secure source.
#include <cstdint>
#include <span>
#include <string>

namespace kivo::remote {

// Fills `out` from getrandom(2). Throws std::system_error when the kernel refuses.
void secure_random(std::span<std::uint8_t> out);

// Uniform over [lo, hi] (inclusive), without modulo bias.
std::uint32_t secure_uniform(std::uint32_t lo, std::uint32_t hi);

// An RFC 4122 version-4 UUID in lower-case hyphenated form (36 characters).
std::string uuid_v4();

// `chars` characters of the URL-safe base64 alphabet: session and socket ids.
std::string random_id(std::size_t chars = 20);

}  // namespace kivo::remote
