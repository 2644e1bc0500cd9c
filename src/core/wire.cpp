#include "core/wire.hpp"

#include <limits>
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

bool json_text_of(const json& v) {
  return v.is_binary() && v.get_binary().has_subtype() && v.get_binary().subtype() == kWireJsonTextSubtype;
}

// The wire text of every byte value in the tree (its base64 and the object around it), or
// nothing when the tree holds none.
std::optional<std::size_t> bytes_text_size(const json& root) {
  std::optional<std::size_t> size;
  std::vector<const json*> todo{&root};
  while (!todo.empty()) {
    const json* v = todo.back();
    todo.pop_back();
    if (json_text_of(*v)) size = size.value_or(0) + v->get_binary().size();
    else if (v->is_binary()) size = size.value_or(0) + (v->get_binary().size() + 2) / 3 * 4 + 13;
    else if (v->is_structured())
      for (const auto& item : *v) todo.push_back(&item);
  }
  return size;
}

void write(std::string& out, const json& v) {
  switch (v.type()) {
    case json::value_t::binary:
      if (json_text_of(v)) {
        out.append(reinterpret_cast<const char*>(v.get_binary().data()), v.get_binary().size());
        return;
      }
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

namespace kivo {

json wire_json_text(std::string_view text) {
  return json::binary(std::vector<std::uint8_t>(text.begin(), text.end()), kWireJsonTextSubtype);
}

json wire_value(json value) {
  std::vector<json*> todo{&value};
  while (!todo.empty()) {
    json* v = todo.back();
    todo.pop_back();
    if (json_text_of(*v)) {
      const auto& b = v->get_binary();
      // Checked where it was read; a caller in the core builds what the page would.
      const JsonLimits any{kMaxJsonDepth, std::numeric_limits<std::size_t>::max(), std::numeric_limits<std::size_t>::max()};
      *v = parse_json_bounded(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()), any).value_or(json());
    } else if (v->is_structured()) {
      for (auto& item : *v) todo.push_back(&item);
    }
  }
  return value;
}

}  // namespace kivo
