#pragma once
// Randomness for the phone remote: the pairing PIN, ports, identities,
// device tokens and socket ids all come from the kernel's secure source.
#include <cstdint>
#include <span>
#include <string>

#include "platform/random.hpp"

namespace kivo::remote {

// The kernel source and the UUIDs of every module (one implementation, in platform).
using platform::secure_random;
using platform::uuid_v4;

// Uniform over [lo, hi] (inclusive), without modulo bias.
std::uint32_t secure_uniform(std::uint32_t lo, std::uint32_t hi);

// `chars` characters of the URL-safe base64 alphabet: session and socket ids.
std::string random_id(std::size_t chars = 20);

}  // namespace kivo::remote
