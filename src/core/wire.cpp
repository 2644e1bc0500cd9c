#include "core/wire.hpp"

#include <span>

#include "core/base64.hpp"
#include "core/json_limits.hpp"

namespace kivo {

Result<std::optional<std::vector<std::uint8_t>>> wire_bytes(const json& v) {
  if (v.is_binary()) return std::vector<std::uint8_t>(v.get_binary().begin(), v.get_binary().end());
  if (!v.is_object() || v.size() != 1) return std::nullopt;
  auto it = v.find(kWireBytesKey);
  if (it == v.end() || !it->is_string()) return std::nullopt;
  auto bytes = base64_decode(it->get_ref<const std::string&>());
  if (!bytes) return fail("the bytes are not base64 text");
  return std::optional(std::move(*bytes));
}

namespace {

// The wire text of every byte value in the tree (its base64 and the object around it), or
// nothing when the tree holds none.
std::optional<std::size_t> bytes_text_size(const json& root) {
  std::optional<std::size_t> size;
  std::vector<const json*> todo{&root};
  while (!todo.empty()) {
    const json* v = todo.back();
    todo.pop_back();
    if (v->is_binary()) size = size.value_or(0) + (v->get_binary().size() + 2) / 3 * 4 + 13;
    else if (v->is_structured())
      for (const auto& item : *v) todo.push_back(&item);
  }
  return size;
}

void write(std::string& out, const json& v) {
  switch (v.type()) {
    case json::value_t::binary:
      out += "{\"$bytes\":\"";
      base64_append(out, std::span<const std::uint8_t>(v.get_binary().data(), v.get_binary().size()));
      out += "\"}";
      return;
    case json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        out += json_text(json(it.key()));
        out += ':';
        write(out, it.value());
      }
      out += '}';
      return;
    }
    case json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ',';
        first = false;
        write(out, item);
      }
      out += ']';
      return;
    }
    default:
      out += json_text(v);
  }
}

}  // namespace

std::string wire_text(const json& value) {
  // Most messages hold no bytes: those are written by the library in one go.
  auto bytes = bytes_text_size(value);
  if (!bytes) return json_text(value);
  // Reserved at once: a text grown by doubling would hold up to three times its size while it
  // grows (a large file's reply is most of its text).
  std::string out;
  out.reserve(*bytes + 256);
  write(out, value);
  return out;
}

}  // namespace kivo
