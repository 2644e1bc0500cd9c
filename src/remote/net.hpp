#pragma once
// The computer's own address and name as phones see them, and the %XX
// escaping used in query values and file URLs.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kivo::remote {

// A default route from the kernel's IPv4 routing table.
struct DefaultRoute {
  std::string interface;
  std::uint32_t metric = 0;
};

// An IPv4 address of an interface, in the order the system lists them.
struct InterfaceAddress {
  std::string interface;
  std::uint32_t address = 0;  // host byte order
};

// The default routes of /proc/net/route text, lowest metric first (the
// kernel's choice first); rows of equal metric keep their table order.
std::vector<DefaultRoute> parse_default_routes(std::string_view proc_net_route);

// The address phones reach us by: the first address of the first default
// route's interface that has one, where a link-local 169.254.x.x address is
// taken only when that interface has no other. nullopt when nothing fits.
std::optional<std::uint32_t> choose_route_address(const std::vector<DefaultRoute>& routes,
                                                  const std::vector<InterfaceAddress>& addresses);

// Asks the system afresh on every call (nothing is cached).
std::optional<std::uint32_t> local_ipv4_address();
// Dotted text of local_ipv4_address(), "127.0.0.1" when there is none. Never fails.
std::string local_ip_text();
std::string ipv4_text(std::uint32_t address);

// The computer's host name as UTF-8 (invalid bytes replaced), or the system's error.
Result<std::string> host_name();

// Every byte but A-Z a-z 0-9 - . _ ~ as %XX with upper-case hex digits.
std::string percent_encode(std::string_view text);

// Invalid UTF-8 after decoding: the decoded bytes and where the first bad sequence starts.
struct DecodeError {
  std::string bytes;
  std::size_t position = 0;
};
// %XX (either case) becomes its byte; a '%' not followed by two hex digits stays as it is;
// '+' stays '+'. The result must be valid UTF-8.
std::expected<std::string, DecodeError> percent_decode(std::string_view text);

// Where the first invalid UTF-8 sequence of `bytes` starts, or nullopt when all is valid.
std::optional<std::size_t> utf8_error_at(std::string_view bytes);

}  // namespace kivo::remote
