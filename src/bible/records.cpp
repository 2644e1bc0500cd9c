/*
 * Reads Bible records from JSON with exact error positions, and writes status records back as
 * JSON. Input becomes a Node, RecordIn matches its members or array items to a list of fields, and
 * a *_from function picks the values out by index. Any mismatch is thrown as Fail, and guarded
 * turns that into the error side of a ReadResult at the public boundary. The to_ordered_json
 * functions and the TypeSpec functions at the end describe some of the same records and must agree
 * on key names.
 */
#include "bible/records.hpp"

#include <cmath>
#include <initializer_list>
#include <limits>

#include <fmt/format.h>

#include "core/json_limits.hpp"

namespace kivo::bible {

namespace {

// The most values one verse of a `verses` list may hold.
constexpr std::size_t kMaxVerseValues = 4096;

// Private to this file as an exception: code that can throw it has to run inside guarded, or it
// would escape a public reader.
struct Fail {
  ReadError error;
};

[[noreturn]] void fail_at(ReadErrorKind kind, std::string msg, std::size_t line, std::size_t col) {
  throw Fail{make_error(kind, std::move(msg), line, col)};
}
[[noreturn]] void fail_at(ReadErrorKind kind, std::string msg, const Node& n) {
  fail_at(kind, std::move(msg), n.line, n.column);
}

// A field's place in the list is also its index for the getters and its position in the array
// form, so reordering a list changes both.
struct Field {
  std::string_view key;
  std::string_view alias = {};
  bool optional = false;  // has a default, so it may be absent
};

// The fields of one record, given as an object or as an array of values in field order.
class RecordIn {
 public:
  // Keeps a reference to n and pointers to its children, so n must outlive this object. Once the
  // constructor returns, the slot of a field that is not optional is filled; a null slot means an
  // absent optional field.
  RecordIn(const Node& n, std::string_view record, std::initializer_list<Field> fields)
      : node_(n), fields_(fields), slots_(fields.size(), nullptr) {
    if (n.type == Node::Type::object) {
      for (const auto& [key, value] : n.members) {
        for (std::size_t i = 0; i < fields_.size(); ++i) {
          const Field& f = fields_[i];
          // The test for an empty alias keeps a JSON key "" from matching fields that have no
          // alias.
          if (key != f.key && (f.alias.empty() || key != f.alias)) continue;
          // Key and alias share one slot, so an object with both "is_installed" and "isInstalled"
          // fails as a duplicate of `is_installed`. Keys that match no field are passed over.
          if (slots_[i]) fail_at(ReadErrorKind::duplicate_field, fmt::format("duplicate field `{}`", f.key), value);
          slots_[i] = &value;
          break;
        }
      }
      for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (!slots_[i] && !fields_[i].optional) {
          // A missing field has no position of its own, so the error points at the end of the
          // object.
          fail_at(ReadErrorKind::missing_field, fmt::format("missing field `{}`", fields_[i].key), n.end_line,
                  n.end_column);
        }
      }
    } else if (n.type == Node::Type::array) {
      if (n.items.size() > fields_.size()) {
        fail_at(ReadErrorKind::invalid_length,
                fmt::format("invalid length {}, expected fewer elements in array", n.items.size()), n);
      }
      for (std::size_t i = 0; i < fields_.size(); ++i) {
        // Optional fields at the tail may be left off. CloudBibleItem has six fields, the last
        // three optional: three items are enough, two fail at the third field, and seven were
        // refused above.
        if (i < n.items.size()) {
          slots_[i] = &n.items[i];
        } else if (!fields_[i].optional) {
          fail_at(ReadErrorKind::invalid_length,
                  fmt::format("invalid length {}, expected struct {} with {} elements", n.items.size(), record,
                              fields_.size()),
                  n);
        }
      }
    } else {
      fail_at(ReadErrorKind::invalid_type, fmt::format("invalid type: {}, expected struct {}", describe(n), record), n);
    }
  }

  // Null for an absent optional field, so the caller must test the pointer unless the field is
  // required.
  const Node* get(std::size_t i) const { return slots_[i]; }

  // Dereferences the slot without a test, so i must name a required field.
  std::string text(std::size_t i) const { return as_text(*slots_[i]); }
  // An absent field and an explicit null both give nullopt.
  std::optional<std::string> text_or_null(std::size_t i) const {
    const Node* v = slots_[i];
    if (!v || v->type == Node::Type::null) return std::nullopt;
    return as_text(*v);
  }
  // The default stands in for an absent field only; an explicit null reaches as_int and is an
  // invalid type.
  template <class T>
  T integer(std::size_t i, T dflt = 0) const {
    const Node* v = slots_[i];
    if (!v) return dflt;
    return as_int<T>(*v);
  }
  template <class T>
  std::optional<T> integer_or_null(std::size_t i) const {
    const Node* v = slots_[i];
    if (!v || v->type == Node::Type::null) return std::nullopt;
    return as_int<T>(*v);
  }
  bool boolean(std::size_t i, bool dflt = false) const {
    const Node* v = slots_[i];
    if (!v) return dflt;
    if (v->type != Node::Type::boolean) {
      fail_at(ReadErrorKind::invalid_type, fmt::format("invalid type: {}, expected a boolean", describe(*v)), *v);
    }
    return v->b;
  }

  static std::string as_text(const Node& v) {
    if (v.type != Node::Type::string) {
      fail_at(ReadErrorKind::invalid_type, fmt::format("invalid type: {}, expected a string", describe(v)), v);
    }
    return v.s;
  }

  // Converts without silent narrowing: a value outside T is an invalid_value error, and a node
  // that is no integer is an invalid_type error. For u8, 255 passes and 256 fails.
  template <class T>
  static T as_int(const Node& v) {
    constexpr const char* name = std::is_same_v<T, std::uint8_t>    ? "u8"
                                 : std::is_same_v<T, std::uint32_t> ? "u32"
                                 : std::is_same_v<T, std::uint64_t> ? "u64"
                                 : std::is_same_v<T, std::int32_t>  ? "i32"
                                                                    : "i64";
    if (v.type == Node::Type::unsigned_integer) {
      if (v.u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        fail_at(ReadErrorKind::invalid_value, fmt::format("invalid value: {}, expected {}", describe(v), name), v);
      }
      return static_cast<T>(v.u);
    }
    if (v.type == Node::Type::integer) {
      // A node of the signed kind is refused for an unsigned T whatever its value, which counts on
      // non-negative numbers arriving as unsigned_integer.
      if constexpr (std::is_unsigned_v<T>) {
        fail_at(ReadErrorKind::invalid_value, fmt::format("invalid value: {}, expected {}", describe(v), name), v);
      } else {
        // Only the lower bound is tested, for the same reason: large positive values take the
        // branch above. For i32, -2147483648 passes and -2147483649 fails.
        if (v.i < std::numeric_limits<T>::min()) {
          fail_at(ReadErrorKind::invalid_value, fmt::format("invalid value: {}, expected {}", describe(v), name), v);
        }
        return static_cast<T>(v.i);
      }
    }
    fail_at(ReadErrorKind::invalid_type, fmt::format("invalid type: {}, expected {}", describe(v), name), v);
  }

 private:
  const Node& node_;
  std::vector<Field> fields_;
  std::vector<const Node*> slots_;
};

CloudBibleItem item_from(const Node& n) {
  // The indexes used below follow this order. "size" has an empty alias in the middle so that its
  // optional flag can be given.
  RecordIn r(n, "CloudBibleItem",
             {{"id"}, {"name"}, {"filename"}, {"size", {}, true}, {"is_installed", "isInstalled", true},
              {"is_default", "isDefault", true}});
  CloudBibleItem it;
  it.id = r.text(0);
  it.name = r.text(1);
  it.filename = r.text(2);
  it.size = r.integer<std::uint64_t>(3);
  it.is_installed = r.boolean(4);
  it.is_default = r.boolean(5);
  return it;
}

CloudBibleCatalog catalog_from(const Node& n) {
  RecordIn r(n, "CloudBibleCatalog", {{"version"}, {"updatedAt"}, {"bibles"}});
  CloudBibleCatalog c;
  c.version = r.integer<std::uint32_t>(0);
  c.updated_at = r.integer<std::uint64_t>(1);
  // "bibles" is a required field, so the pointer is not null here.
  const Node& list = *r.get(2);
  if (list.type != Node::Type::array) {
    fail_at(ReadErrorKind::invalid_type, fmt::format("invalid type: {}, expected a sequence", describe(list)), list);
  }
  for (const auto& e : list.items) c.bibles.push_back(item_from(e));
  return c;
}

BibleVerseInput verse_from(const Node& n) {
  RecordIn r(n, "BibleVerseInput",
             {{"id"}, {"version"}, {"book"}, {"chapter"}, {"verse"}, {"text"}, {"translation"}});
  BibleVerseInput v;
  v.id = r.text(0);
  v.version = r.text(1);
  v.book = r.text(2);
  v.chapter = r.integer<std::int32_t>(3);
  v.verse = r.integer<std::int32_t>(4);
  v.text = r.text(5);
  v.translation = r.text(6);
  return v;
}

BibleSavePayload save_from(const Node& n) {
  RecordIn r(n, "BibleSavePayload", {{"source_path", "sourcePath", true}, {"buffer", {}, true}, {"filename"}});
  BibleSavePayload p;
  p.source_path = r.text_or_null(0);
  // An absent or null buffer leaves p.buffer untouched, while an empty list still assigns an empty
  // vector.
  if (const Node* b = r.get(1); b && b->type != Node::Type::null) {
    if (b->type != Node::Type::array) {
      fail_at(ReadErrorKind::invalid_type, fmt::format("invalid type: {}, expected a sequence", describe(*b)), *b);
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(b->items.size());
    // Each item must be an integer from 0 to 255; the first other value fails the whole payload at
    // that item's position.
    for (const auto& e : b->items) bytes.push_back(RecordIn::as_int<std::uint8_t>(e));
    p.buffer = std::move(bytes);
  }
  p.filename = r.text(2);
  return p;
}

// Turns a thrown Fail into std::unexpected and takes the result type from what f returns. Other
// exceptions pass through.
template <class F>
auto guarded(F&& f) -> ReadResult<decltype(f())> {
  try {
    return f();
  } catch (const Fail& e) {
    return std::unexpected(e.error);
  }
}

}  // namespace

ReadResult<CloudBibleCatalog> read_catalog(std::string_view text) {
  // Parsing reports its errors as a result, so it can stay outside guarded.
  auto n = parse_node(text, true);
  if (!n) return std::unexpected(n.error());
  return guarded([&] { return catalog_from(*n); });
}

ReadResult<CloudBibleItem> read_cloud_item(const Node& n) {
  return guarded([&] { return item_from(n); });
}
ReadResult<BibleVerseInput> read_verse_input(const Node& n) {
  return guarded([&] { return verse_from(n); });
}
// Takes the list by value because it empties the elements as it goes; a caller that no longer
// needs its copy should move it in. The first bad element fails the whole call, and no partial
// list is returned.
ReadResult<std::vector<BibleVerseInput>> read_verse_inputs(nlohmann::json list) {
  return guarded([&] {
    if (!list.is_array()) {
      const Node n = node_from_json(list);
      fail_at(ReadErrorKind::invalid_type, fmt::format("invalid type: {}, expected a sequence", describe(n)), n);
    }
    // Each element is let go once read: a whole Bible is never held twice.
    std::vector<BibleVerseInput> out;
    out.reserve(list.size());
    for (auto& e : list) {
      out.push_back(verse_from(node_from_json(e)));
      e = nlohmann::json();
    }
    return out;
  });
}
ReadResult<std::vector<BibleVerseInput>> read_verse_inputs(std::string_view text) {
  return guarded([&] {
    // Each element is built alone, read into a verse and let go: the list is never a tree. A verse
    // is a handful of values; a few thousand leave room for any extra fields a file carries.
    std::vector<BibleVerseInput> out;
    // The value limit applies to one element at a time, not to the whole list. A Fail thrown by
    // verse_from inside the callback leaves through this call and is caught by guarded.
    auto read = json_each_element(text, kMaxVerseValues, [&](nlohmann::json&& e) { out.push_back(verse_from(node_from_json(e))); });
    // The reader's message carries no separate position, so line and column are given as 0.
    if (!read) fail_at(ReadErrorKind::syntax, read.error(), 0, 0);
    if (*read) return out;
    // Not a list: an object is named without building it, anything else is small enough to read.
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    // An empty object can stand for the real one because the overload called below rejects it by
    // type and does not look at its members.
    auto value = first != std::string_view::npos && text[first] == '{' ? Result<nlohmann::json>(nlohmann::json::object())
                                                                      : parse_json_bounded(text);
    if (!value) fail_at(ReadErrorKind::syntax, value.error(), 0, 0);
    auto whole = read_verse_inputs(std::move(*value));
    // Throws the inner error again, so the outer guarded returns it with its kind and position
    // unchanged.
    if (!whole) throw Fail{whole.error()};
    return *whole;
  });
}

ReadResult<BibleSavePayload> read_save_payload(const Node& n) {
  return guarded([&] { return save_from(n); });
}

// Any value other than importing is named "indexing", so a new stage needs a case here.
std::string_view stage_name(BibleImportStage s) { return s == BibleImportStage::importing ? "importing" : "indexing"; }

// ordered_json keeps insertion order, so the order of these assignments is the order of the keys
// in the output.
nlohmann::ordered_json to_ordered_json(const CloudBibleItem& it) {
  nlohmann::ordered_json j;
  j["id"] = it.id;
  j["name"] = it.name;
  j["filename"] = it.filename;
  j["size"] = it.size;
  j["is_installed"] = it.is_installed;
  j["is_default"] = it.is_default;
  return j;
}

nlohmann::ordered_json to_ordered_json(const AssetsStatus& s) {
  nlohmann::ordered_json j;
  j["bibles"] = s.bibles;
  j["whisperModel"] = s.whisper_model;
  return j;
}

nlohmann::ordered_json to_ordered_json(const CloudDownloadProgress& p) {
  nlohmann::ordered_json j;
  j["current"] = p.current;
  j["total"] = p.total;
  j["version"] = p.version;
  j["name"] = p.name;
  // JSON has no form for NaN or infinity, so a percent such as 0.0 / 0.0 gives becomes null.
  if (std::isfinite(p.percent)) j["percent"] = p.percent;
  else j["percent"] = nullptr;
  return j;
}

nlohmann::ordered_json to_ordered_json(const BibleImportProgress& p) {
  nlohmann::ordered_json j;
  j["stage"] = stage_name(p.stage);
  j["current"] = p.current;
  j["total"] = p.total;
  j["version"] = p.version;
  j["name"] = p.name;
  j["verses"] = p.verses;
  return j;
}

nlohmann::ordered_json to_ordered_json(const BibleImportSummary& s) {
  nlohmann::ordered_json j;
  j["total"] = s.total;
  j["imported"] = s.imported;
  j["failed"] = s.failed;
  j["verses"] = s.verses;
  j["elapsedMs"] = s.elapsed_ms;
  return j;
}

// Key names have to match those written by to_ordered_json for BibleImportProgress; a key renamed
// in one place must be renamed in the other.
TypeSpec import_progress_type(bool nullable) {
  using A = ArgType;
  return TypeSpec{A::record,
                  nullable,
                  {{"stage", A::text},
                   {"current", A::i64},
                   {"total", A::i64},
                   {"version", A::text},
                   {"name", A::text},
                   {"verses", A::i64}}};
}

TypeSpec import_summary_type(bool nullable) {
  using A = ArgType;
  // The keys mirror to_ordered_json for BibleImportSummary, including the camel-case "elapsedMs"
  // for the field elapsed_ms.
  return TypeSpec{A::record,
                  nullable,
                  {{"total", A::i64}, {"imported", A::i64}, {"failed", A::i64}, {"verses", A::i64}, {"elapsedMs", A::i64}}};
}

TypeSpec cloud_item_type() {
  using A = ArgType;
  // Uses the snake-case keys that to_ordered_json writes. The camel-case aliases are accepted by
  // item_from on input and do not appear here.
  return TypeSpec{A::record,
                  false,
                  {{"id", A::text},
                   {"name", A::text},
                   {"filename", A::text},
                   {"size", A::i64},
                   {"is_installed", A::boolean},
                   {"is_default", A::boolean}}};
}

}  // namespace kivo::bible
