#include "core/arg_rules.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/base64.hpp"
#include "core/json_limits.hpp"
#include "core/wire.hpp"

namespace kivo {
namespace arg_rules {

std::string prefix(std::string_view key, std::string_view command) {
  return fmt::format("invalid args `{}` for command `{}`: ", key, command);
}

[[noreturn]] void bad_type(std::string_view key, std::string_view command, const json& v, std::string_view expected) {
  throw ArgError(prefix(key, command) + fmt::format("invalid type: {}, expected {}", describe_json(v), expected));
}

[[noreturn]] void bad_value(std::string_view key, std::string_view command, const json& v, std::string_view expected) {
  throw ArgError(prefix(key, command) + fmt::format("invalid value: {}, expected {}", describe_json(v), expected));
}

std::string read_text(const json& v, std::string_view key, std::string_view command) {
  if (!v.is_string()) bad_type(key, command, v, "a string");
  return v.get<std::string>();
}

double read_float(const json& v, std::string_view key, std::string_view command) {
  if (!v.is_number()) bad_type(key, command, v, "f64");
  return v.get<double>();
}

bool read_bool(const json& v, std::string_view key, std::string_view command) {
  if (!v.is_boolean()) bad_type(key, command, v, "a boolean");
  return v.get<bool>();
}

// Bytes come as a binary value or as the wire object {"$bytes": base64}; an
// array of numbers is not bytes.
bool bytes_shaped(const json& v) {
  if (v.is_binary()) return true;
  if (!v.is_object() || v.size() != 1) return false;
  auto it = v.find(kWireBytesKey);
  return it != v.end() && it->is_string();
}

std::vector<std::uint8_t> read_bytes(const json& v, std::string_view key, std::string_view command) {
  auto bytes = wire_bytes(v);
  if (!bytes) throw ArgError(prefix(key, command) + "invalid value: " + bytes.error() + ", expected bytes");
  if (!*bytes) bad_type(key, command, v, "bytes");
  return std::move(**bytes);
}

std::vector<std::string> read_text_list(const json& v, std::string_view key, std::string_view command) {
  if (!v.is_array()) bad_type(key, command, v, "a sequence");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) out.push_back(read_text(item, key, command));
  return out;
}

// The value under a key or its alias in an object; both at once is an error.
const json* lookup(const json& obj, const ArgSpec* spec, std::string_view key, std::string_view arg,
                   std::string_view command) {
  if (!obj.is_object()) return nullptr;
  auto a = obj.find(key);
  const json* found = a == obj.end() ? nullptr : &*a;
  if (spec && !spec->alias.empty()) {
    auto b = obj.find(spec->alias);
    if (b != obj.end()) {
      if (found) throw ArgError(prefix(arg, command) + fmt::format("duplicate field `{}`", key));
      found = &*b;
    }
  }
  return found;
}

// A value past the argument's cap; nothing is read of it.
[[noreturn]] void too_large(std::string_view key, std::string_view command, std::string_view what, std::size_t max) {
  std::string cap = max % 1024 == 0 ? fmt::format("{} KiB", max >> 10) : fmt::format("{} bytes", max);
  if (max % (1u << 20) == 0) cap = fmt::format("{} MiB", max >> 20);
  throw ArgError(prefix(key, command) + fmt::format("invalid value: {}, expected at most {}", what, cap));
}

void check_cap(const ArgSpec& spec, const json& v, std::string_view k, std::string_view command) {
  if (spec.max == 0 || v.is_null()) return;
  switch (spec.type) {
    case ArgType::text:
      if (v.is_string() && v.get_ref<const std::string&>().size() > spec.max)
        too_large(k, command, fmt::format("a text of {} bytes", v.get_ref<const std::string&>().size()), spec.max);
      break;
    case ArgType::bytes: {
      // Three bytes to four characters of base64: the size is known before decoding.
      std::size_t n = v.is_binary() ? v.get_binary().size() : v.begin()->get_ref<const std::string&>().size() / 4 * 3;
      if (n > spec.max) too_large(k, command, fmt::format("{} bytes", n), spec.max);
      break;
    }
    case ArgType::text_list:
    case ArgType::value:
    case ArgType::record:
    case ArgType::list:
      if (auto built = json_built_size(v); built > spec.max)
        too_large(k, command, fmt::format("a value that takes {} bytes in memory", built), spec.max);
      break;
    default: break;
  }
}

// A number as a bound reads: whole numbers without a fraction or exponent.
std::string bound_text(double x) {
  if (std::abs(x) < 1e15 && x == std::floor(x)) return fmt::format("{}", static_cast<std::int64_t>(x));
  return fmt::format("{}", x);
}

bool is_integer_type(ArgType t) { return t == ArgType::i32 || t == ArgType::u32 || t == ArgType::i64; }

// The bounds of a value already of its type: range, choices, item count and item size.
void check_bounds(const ArgSpec& spec, const json& v, std::string_view k, std::string_view command) {
  if ((spec.least || spec.most) && v.is_number()) {
    const double x = v.get<double>();
    if ((spec.least && x < *spec.least) || (spec.most && x > *spec.most)) {
      const char* what = is_integer_type(spec.type) ? "an integer" : "a number";
      std::string range;
      if (spec.least && spec.most) range = fmt::format("{} from {} to {}", what, bound_text(*spec.least), bound_text(*spec.most));
      else if (spec.least) range = fmt::format("{} of at least {}", what, bound_text(*spec.least));
      else range = fmt::format("{} of at most {}", what, bound_text(*spec.most));
      bad_value(k, command, v, range);
    }
  }
  if (!spec.choices.empty() && v.is_string() &&
      std::find(spec.choices.begin(), spec.choices.end(), v.get_ref<const std::string&>()) == spec.choices.end()) {
    std::string listed;
    for (const auto& c : spec.choices) listed += (listed.empty() ? "`" : ", `") + c + "`";
    bad_value(k, command, v, "one of " + listed);
  }
  if (spec.max_items && v.is_array() && v.size() > spec.max_items)
    throw ArgError(prefix(k, command) + fmt::format("invalid value: a sequence of {} items, expected at most {}", v.size(),
                                                   spec.max_items));
  if (spec.item_max && v.is_array())
    for (const auto& item : v)
      if (item.is_string() && item.get_ref<const std::string&>().size() > spec.item_max)
        too_large(k, command, fmt::format("a text of {} bytes in the sequence", item.get_ref<const std::string&>().size()),
                  spec.item_max);
}

// Whether a value is of the JSON kind a form reads (so that of several forms
// the error told is that of the form the value was meant for).
bool of_kind(ArgType t, const json& v) {
  switch (t) {
    case ArgType::text: return v.is_string();
    case ArgType::i32:
    case ArgType::u32:
    case ArgType::i64:
    case ArgType::f64: return v.is_number();
    case ArgType::boolean: return v.is_boolean();
    case ArgType::text_list:
    case ArgType::list: return v.is_array();
    case ArgType::record: return v.is_object();
    default: return false;
  }
}

void check_listed(const ArgSpec& spec, const json& in, std::size_t index, std::string_view arg,
                  std::string_view command, bool is_field);

// One form of a present, non-null value: its type, fields, bounds and cap.
void check_form(const ArgSpec& spec, const json* v, std::string_view k, std::string_view command) {
  auto check_fields = [&](const json& record) {
    for (std::size_t i = 0; i < spec.fields.size(); ++i) {
      // A field kept as text is not in a record that came as a map: the call checks its text.
      if (spec.fields[i].as_text && record.is_object()) continue;
      check_listed(spec.fields[i], record, i, k, command, true);
    }
  };
  switch (spec.type) {
    case ArgType::text: (void)read_text(*v, k, command); break;
    case ArgType::i32: (void)read_int<std::int32_t>(*v, k, command, "i32"); break;
    case ArgType::u32: (void)read_int<std::uint32_t>(*v, k, command, "u32"); break;
    case ArgType::i64: (void)read_int<std::int64_t>(*v, k, command, "i64"); break;
    case ArgType::f64: (void)read_float(*v, k, command); break;
    case ArgType::boolean: (void)read_bool(*v, k, command); break;
    // The shape only: the body's read decodes the bytes, once.
    case ArgType::bytes:
      if (!bytes_shaped(*v)) bad_type(k, command, *v, "bytes");
      break;
    case ArgType::text_list: (void)read_text_list(*v, k, command); break;
    case ArgType::value: break;
    case ArgType::null:
      if (!v->is_null()) bad_type(k, command, *v, "null");
      break;
    case ArgType::record:
      if (!v->is_object() && !v->is_array()) bad_type(k, command, *v, "a map");
      check_fields(*v);
      break;
    case ArgType::list:
      if (!v->is_array()) bad_type(k, command, *v, "a sequence");
      if (!spec.fields.empty())
        for (const auto& item : *v) {
          if (!item.is_object() && !item.is_array()) bad_type(k, command, item, "a map");
          check_fields(item);
        }
      break;
  }
  check_bounds(spec, *v, k, command);
  check_cap(spec, *v, k, command);
}

// The check a listed argument gets before the body runs: the same readers,
// so the error texts are the readers' own. `arg` is the argument's key, which
// every error names; `in` the object (or record) the value is looked up in.
void check_listed(const ArgSpec& spec, const json& in, std::size_t index, std::string_view arg,
                  std::string_view command, bool is_field) {
  const json* v = nullptr;
  if (in.is_array() && is_field) {
    if (index < in.size()) v = &in[index];
  } else {
    v = lookup(in, &spec, spec.key, arg, command);
  }
  const std::string_view k = is_field ? arg : std::string_view(spec.key);
  if (!v) {
    if (!spec.required) return;
    if (is_field) throw ArgError(prefix(k, command) + fmt::format("missing field `{}`", spec.key));
    throw ArgError(prefix(k, command) + fmt::format("command {} missing required key {}", command, spec.key));
  }
  if (v->is_null() && !spec.required) return;
  if (spec.either.empty()) return check_form(spec, v, k, command);
  // Several forms: the value fits one of them. Otherwise the error told is
  // that of the first form of the value's kind, or a type error naming all.
  std::optional<ArgError> told;
  std::string expected = std::string(arg_type_name(spec.type));
  auto attempt = [&](const ArgSpec& form) {
    try {
      check_form(form, v, k, command);
      return true;
    } catch (const ArgError& e) {
      if (!told && of_kind(form.type, *v)) told = e;
      return false;
    }
  };
  if (attempt(spec)) return;
  for (const auto& form : spec.either) {
    if (attempt(form)) return;
    expected += " or " + std::string(arg_type_name(form.type));
  }
  if (told) throw *told;
  bad_type(k, command, *v, expected);
}

namespace {

void append_utf8(std::string* out, std::size_t& size, unsigned cp) {
  char b[4];
  std::size_t n = 0;
  if (cp < 0x80) b[n++] = static_cast<char>(cp);
  else if (cp < 0x800) {
    b[n++] = static_cast<char>(0xC0 | (cp >> 6));
    b[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    b[n++] = static_cast<char>(0xE0 | (cp >> 12));
    b[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    b[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    b[n++] = static_cast<char>(0xF0 | (cp >> 18));
    b[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    b[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    b[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  }
  if (out) out->append(b, n);
  size += n;
}

// The text a JSON string literal (quotes included, its grammar already checked) holds, written to
// `out` when given; its size in bytes. Nothing when it is no string literal.
std::optional<std::size_t> unescape(std::string_view lit, std::string* out) {
  if (lit.size() < 2 || lit.front() != '"' || lit.back() != '"') return std::nullopt;
  const std::string_view s = lit.substr(1, lit.size() - 2);
  std::size_t size = 0;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t esc = s.find('\\', i);
    const std::size_t plain = (esc == std::string_view::npos ? s.size() : esc) - i;
    if (out) out->append(s.substr(i, plain));
    size += plain;
    if (esc == std::string_view::npos) break;
    if (esc + 1 >= s.size()) return std::nullopt;
    const char c = s[esc + 1];
    i = esc + 2;
    char one = 0;
    switch (c) {
      case '"': one = '"'; break;
      case '\\': one = '\\'; break;
      case '/': one = '/'; break;
      case 'b': one = '\b'; break;
      case 'f': one = '\f'; break;
      case 'n': one = '\n'; break;
      case 'r': one = '\r'; break;
      case 't': one = '\t'; break;
      case 'u': {
        auto u = json_escape_unit(s, i);
        if (!u) return std::nullopt;
        i += 4;
        unsigned cp = *u;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          // A high surrogate takes the low one that must follow it.
          if (i + 2 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return std::nullopt;
          auto low = json_escape_unit(s, i + 2);
          if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
          i += 6;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          return std::nullopt;
        }
        append_utf8(out, size, cp);
        continue;
      }
      default: return std::nullopt;
    }
    if (out) out->push_back(one);
    ++size;
  }
  return size;
}

// A kept text small enough to build for the tree's own checks and error texts.
constexpr std::size_t kBuiltForCheck = 64u << 10;

// The kept value as a value for the checks: built when small; a large one only as its kind (a
// large text, a list or a map), which is all a type error names of it.
json stand_in(std::string_view kept) {
  if (kept.size() <= kBuiltForCheck) {
    auto v = parse_json_bounded(kept);
    if (v) return std::move(*v);
  }
  switch (kept.empty() ? ' ' : kept.front()) {
    case '[': return json::array();
    case '{': return json::object();
    default: return json(std::string(kept.substr(0, 256)));
  }
}

// The base64 text of kept bytes, {"$bytes": "..."} and nothing else; nothing when it is no such
// object.
std::optional<std::string_view> kept_base64(std::string_view kept) {
  auto span = json_member_span(kept, {kWireBytesKey});
  if (!span || kept[span->begin] != '"') return std::nullopt;
  if (json_count(kept).values != 2) return std::nullopt;
  return kept.substr(span->begin, span->end - span->begin);
}

}  // namespace

std::optional<std::string> read_kept_text(std::string_view kept, std::string_view arg, std::string_view command) {
  if (kept == "null") return std::nullopt;
  std::string out;
  auto size = unescape(kept, nullptr);
  if (!size) bad_type(arg, command, stand_in(kept), "a string");
  out.reserve(*size);
  unescape(kept, &out);
  return out;
}

std::optional<std::vector<std::uint8_t>> read_kept_bytes(std::string_view kept, std::string_view arg,
                                                         std::string_view command) {
  if (kept == "null") return std::nullopt;
  auto lit = kept_base64(kept);
  if (!lit) bad_type(arg, command, stand_in(kept), "bytes");
  std::optional<std::vector<std::uint8_t>> bytes;
  if (lit->find('\\') == std::string_view::npos) {
    bytes = base64_decode(lit->substr(1, lit->size() - 2));
  } else if (auto text = read_kept_text(*lit, arg, command)) {
    // Base64 has nothing to escape, but a writer may still escape its slashes.
    bytes = base64_decode(*text);
  }
  if (!bytes) throw ArgError(prefix(arg, command) + "invalid value: the bytes are not base64 text, expected bytes");
  return bytes;
}

void check_kept_form(const ArgSpec& spec, const std::string_view* kept, std::string_view arg, std::string_view command,
                     bool is_field) {
  const std::string_view k = is_field ? arg : std::string_view(spec.key);
  const bool plain = spec.choices.empty() && !spec.least && !spec.most && spec.either.empty();
  // A large text or bytes of the plain kind is checked from its text; anything else as the tree
  // checks it, built (it is small, or refused by its kind alone).
  if (kept && plain && kept->size() > kBuiltForCheck) {
    if (spec.type == ArgType::text) {
      if (auto size = unescape(*kept, nullptr)) {
        if (spec.max && *size > spec.max) too_large(k, command, fmt::format("a text of {} bytes", *size), spec.max);
        return;
      }
    } else if (auto lit = kept_base64(*kept)) {
      const std::size_t n = (lit->size() - 2) / 4 * 3;
      if (spec.max && n > spec.max) too_large(k, command, fmt::format("{} bytes", n), spec.max);
      return;
    }
  }
  json holder = json::object();
  if (kept) holder[spec.key] = stand_in(*kept);
  ArgSpec tree = spec;
  tree.as_text = false;
  check_listed(tree, holder, 0, arg, command, is_field);
}

// A checked value with only what its spec declares.
json fitted(const ArgSpec& spec, const json& v) {
  if (v.is_null() || spec.fields.empty()) return v;
  auto record = [&](const json& r) {
    if (!r.is_object() && !r.is_array()) return r;
    json out = json::object();
    for (std::size_t i = 0; i < spec.fields.size(); ++i) {
      const ArgSpec& f = spec.fields[i];
      const json* field = nullptr;
      if (r.is_array()) {
        if (i < r.size()) field = &r[i];
      } else if (auto it = r.find(f.key); it != r.end()) {
        field = &*it;
      } else if (!f.alias.empty()) {
        if (auto a = r.find(f.alias); a != r.end()) field = &*a;
      }
      if (field) out[f.key] = fitted(f, *field);
    }
    return out;
  };
  if (spec.type == ArgType::record) return record(v);
  if (spec.type == ArgType::list && v.is_array()) {
    json out = json::array();
    for (const auto& item : v) out.push_back(record(item));
    return out;
  }
  return v;
}

}  // namespace arg_rules

using namespace arg_rules;

namespace {

// The bounds of one form, as the pages check them again.
void describe_bounds(const ArgSpec& a, json& row) {
  if (a.type == ArgType::text && a.max) row["maxBytes"] = a.max;
  if (a.least) row["least"] = *a.least;
  if (a.most) row["most"] = *a.most;
  if (!a.choices.empty()) row["choices"] = a.choices;
  if (a.max_items) row["maxItems"] = a.max_items;
  if (a.item_max) row["itemMaxBytes"] = a.item_max;
}

}  // namespace

json describe_args(const ArgList& args) {
  json out = json::array();
  for (const auto& a : args) {
    json row = {{"key", a.key}, {"type", arg_type_name(a.type)}, {"required", a.required}};
    if (!a.alias.empty()) row["alias"] = a.alias;
    if (!a.fields.empty()) row["fields"] = describe_args(a.fields);
    describe_bounds(a, row);
    if (!a.either.empty()) {
      json forms = json::array();
      for (const auto& f : a.either) {
        json form = {{"type", arg_type_name(f.type)}};
        if (!f.fields.empty()) form["fields"] = describe_args(f.fields);
        describe_bounds(f, form);
        forms.push_back(std::move(form));
      }
      row["either"] = std::move(forms);
    }
    out.push_back(std::move(row));
  }
  return out;
}

json checked_value(const TypeSpec& type, const json& value, std::string_view command) {
  if (value.is_null() && (type.nullable || type.type == ArgType::null || type.type == ArgType::value)) return value;
  if (type.type == ArgType::record) {
    if (!value.is_object()) bad_type("payload", command, value, "a map");
    json out = json::object();
    for (const auto& f : type.fields) {
      check_listed(f, value, 0, f.key, command, false);
      if (auto it = value.find(f.key); it != value.end()) out[f.key] = fitted(f, *it);
    }
    return out;
  }
  ArgSpec spec{"payload", type.type};
  spec.fields = type.fields;
  check_listed(spec, json{{"payload", value}}, 0, "payload", command, false);
  return fitted(spec, value);
}

json describe_type(const TypeSpec& type) {
  json out = {{"type", arg_type_name(type.type)}, {"nullable", type.nullable}};
  if (!type.fields.empty()) out["fields"] = describe_args(type.fields);
  return out;
}

}  // namespace kivo
