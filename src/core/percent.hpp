#pragma once
// Percent-encoding of URL parts and file locations, one rule for every host, server and command.
#include <string>
#include <string_view>

namespace kivo {

// %XX sequences become their byte; a malformed one stays as it is. With
// plus_is_space (query strings), '+' becomes a space.
std::string percent_decode(std::string_view s, bool plus_is_space = false);

// Every byte but the unreserved characters (letters, digits, "-._~") as %XX.
std::string percent_encode(std::string_view s);

}  // namespace kivo
