#pragma once
// How the dispatcher reads and checks the arguments its rows list: the
// readers that bodies and checks share (their errors name the argument and
// the command), and the check of a listed argument against its row. Inside
// the core only; callers use Call, Fields and checked_value.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/dispatcher.hpp"

namespace kivo::arg_rules {

std::string prefix(std::string_view key, std::string_view command);
[[noreturn]] void bad_type(std::string_view key, std::string_view command, const json& v, std::string_view expected);
[[noreturn]] void bad_value(std::string_view key, std::string_view command, const json& v, std::string_view expected);
// A value past its argument's cap, `what` naming its size: "invalid value: a text of 70000 bytes,
// expected at most 64 KiB".
[[noreturn]] void too_large(std::string_view key, std::string_view command, std::string_view what, std::size_t max);

template <class T>
T read_int(const json& v, std::string_view key, std::string_view command, std::string_view expected) {
  if (v.is_number_integer()) {
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) bad_value(key, command, v, expected);
      return static_cast<T>(u);
    }
    auto s = v.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      if (s < 0 || static_cast<std::uint64_t>(s) > std::numeric_limits<T>::max()) bad_value(key, command, v, expected);
    } else {
      if (s < std::numeric_limits<T>::min() || s > std::numeric_limits<T>::max()) bad_value(key, command, v, expected);
    }
    return static_cast<T>(s);
  }
  bad_type(key, command, v, expected);
}

std::string read_text(const json& v, std::string_view key, std::string_view command);
double read_float(const json& v, std::string_view key, std::string_view command);
bool read_bool(const json& v, std::string_view key, std::string_view command);
// Bytes come as a binary value or as the wire object {"$bytes": base64}; an
// array of numbers is not bytes.
bool bytes_shaped(const json& v);
std::vector<std::uint8_t> read_bytes(const json& v, std::string_view key, std::string_view command);
std::vector<std::string> read_text_list(const json& v, std::string_view key, std::string_view command);

// The value under a key or its alias in an object; both at once is an error.
const json* lookup(const json& obj, const ArgSpec* spec, std::string_view key, std::string_view arg,
                   std::string_view command);

// The check a listed argument gets before the body runs: its type, fields,
// bounds and cap, with the readers' error texts. `arg` is the argument's key,
// which every error names; `in` the object (or record) the value is looked up
// in; `index` the field's place when a record comes as a sequence.
void check_listed(const ArgSpec& spec, const json& in, std::size_t index, std::string_view arg,
                  std::string_view command, bool is_field);

// A text or bytes argument kept as its JSON text (ArgSpec::as_text), read straight from that text:
// a text's escapes undone into the one string it holds, bytes decoded from their base64 into the
// one buffer. Null reads as absent. `arg` names the argument in errors.
std::optional<std::string> read_kept_text(std::string_view kept, std::string_view arg, std::string_view command);
std::optional<std::vector<std::uint8_t>> read_kept_bytes(std::string_view kept, std::string_view arg,
                                                         std::string_view command);
// The check a kept text or bytes argument gets before the body runs, with the texts and bounds of
// check_listed; `kept` is nothing when the message does not hold it.
void check_kept_form(const ArgSpec& spec, const std::string_view* kept, std::string_view arg, std::string_view command,
                     bool is_field);

}  // namespace kivo::arg_rules
