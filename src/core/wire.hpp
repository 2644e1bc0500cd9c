#pragma once
// The one form of bytes between the pages and the core: inside a JSON message
// a byte value is the object {"$bytes": "<base64>"}. The core holds bytes as
// JSON binary values; the page bridge holds them as Uint8Array. Each side
// decodes once, where the value is read, and encodes once, where the message
// is written.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kivo {

inline constexpr const char* kWireBytesKey = "$bytes";

// The bytes a JSON value carries: a binary value, or the wire object. Nothing
// for any other value; an error for a wire object whose text is not base64.
Result<std::optional<std::vector<std::uint8_t>>> wire_bytes(const json& value);

// A value that is JSON text already checked (a file read whole and checked, bounded, as it was
// read): a reply carries it unbuilt, as a binary value of this subtype, and its message writes the
// text itself where the value goes.
inline constexpr std::uint8_t kWireJsonTextSubtype = 0x4A;
json wire_json_text(std::string_view text);
// The value with each such text built: for a caller in the core that reads a reply as a value.
json wire_value(json value);

// Compact JSON text of a message, binary values written as wire objects.
// Invalid UTF-8 in strings is replaced instead of throwing.
std::string wire_text(const json& value);

}  // namespace kivo
