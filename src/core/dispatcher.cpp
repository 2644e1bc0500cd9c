/*
 * Takes a named command with its JSON arguments from the message text to a single reply. The
 * message is first read with the large arguments left as text; then the command's table row
 * decides on which thread the body runs and whether it answers at once or later. Before a body
 * starts, its arguments are checked against the row, and while it runs each keyed read is held to
 * the same row, so a mismatch between body and table shows up as a logic error and not as bad
 * input. Arguments kept as text live beside the JSON arguments, and values that arrived already
 * built must be moved over to them before they are looked up.
 */
#include "core/dispatcher.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/arg_rules.hpp"
#include "core/log.hpp"
#include "core/database_state.hpp"
#include "core/wire.hpp"
#include "core/json_limits.hpp"

namespace kivo {

using namespace arg_rules;

// Signed and unsigned integers are read through their own types, so a number above the signed
// 64-bit range is still shown with its right value.
std::string describe_json(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>() ? "true" : "false");
    case json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
    case json::value_t::string: {
      // A long text is shown by its start and its size, never whole.
      const auto& s = v.get_ref<const std::string&>();
      if (s.size() <= 200) return fmt::format("string {}", json_text(v));
      // The cut steps back over UTF-8 continuation bytes so that no character is split. With a
      // three-byte character at bytes 199 to 201, byte 200 is a continuation and 199 is the lead
      // byte, so the cut becomes 199 and the whole character is dropped.
      std::size_t cut = 200;
      while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
      return fmt::format("string {}… ({} bytes)", json_text(json(s.substr(0, cut))), s.size());
    }
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::binary: return "byte array";
    default: return "unknown value";
  }
}

// ---- Fields ----

namespace {

// Matches the main key only, not the alias, so bodies must read an argument by its main key. The
// result points into the list itself, which lets Fields::find work out a field's position from it.
const ArgSpec* find_spec(const ArgList* list, std::string_view key) {
  if (!list) return nullptr;
  auto it = std::find_if(list->begin(), list->end(), [&](const ArgSpec& a) { return a.key == key; });
  return it == list->end() ? nullptr : &*it;
}

// A body reads what its row lists, as the row lists it; anything else is a
// fault of the table, not of the caller.
void check_read(const ArgSpec* spec, std::string_view command, std::string_view shown, ArgType type, bool required) {
  // Must come before the type check, which reads through the pointer.
  if (!spec)
    throw std::logic_error(fmt::format("command {} reads `{}`, which its table row does not list", command, shown));
  // Reading a required argument as optional passes, since the value is there anyway. Reading an
  // optional one as required is refused, because the body would then fail on input that the row
  // allows.
  if (spec->type != type || (required && !spec->required))
    throw std::logic_error(fmt::format("command {} reads `{}` as {}{}, but its table row lists it as {}{}", command,
                                       shown, required ? "" : "optional ", arg_type_name(type),
                                       spec->required ? "" : "optional ", arg_type_name(spec->type)));
}

// The kept text of an argument, under its key or its alias; both at once is an error, as for a
// built value. A record's field is kept under the record's name as the message wrote it, a dot
// and its own (`named`).
const std::string_view* kept_text(const ArgTexts& texts, const ArgSpec& spec, std::string_view command,
                                  std::string_view named = {}) {
  // A field `b` of record `a` is stored as `a.b`, and a plain argument under its bare key.
  // read_call and settle_texts build the same names, so the three must change together.
  auto name = [&](std::string_view key) { return named.empty() ? std::string(key) : fmt::format("{}.{}", named, key); };
  const std::string_view* text = texts.find(name(spec.key));
  if (!spec.alias.empty()) {
    if (const std::string_view* other = texts.find(name(spec.alias))) {
      if (text) throw ArgError(prefix(named.empty() ? std::string_view(spec.key) : named, command) +
                               fmt::format("duplicate field `{}`", spec.key));
      text = other;
    }
  }
  return text;
}

// True for a record with at least one field kept as text. Such a record is split: its kept fields
// lie among the texts, the others stay in the JSON value, and a reader has to look in both places.
bool keeps_fields(const ArgSpec& spec) {
  return spec.type == ArgType::record && std::ranges::any_of(spec.fields, [](const ArgSpec& f) { return f.as_text; });
}

}  // namespace

// A sequence is accepted as well as a map, because a record may send its fields by position. Any
// other value is refused here, so the readers below need to handle just these two shapes.
Fields::Fields(const json& value, std::string key, std::string command, const ArgList* declared)
    : value_(value), key_(std::move(key)), command_(std::move(command)), declared_(declared) {
  if (!value_.is_object() && !value_.is_array()) bad_type(key_, command_, value_, "a map");
}

// For records whose fields may be kept as text. `named` is the record's name as the message wrote
// it, key or alias, since the texts are stored under that name.
Fields::Fields(const json& value, std::string key, std::string command, const ArgList* declared, const ArgTexts* texts,
               std::string named)
    : Fields(value, std::move(key), std::move(command), declared) {
  texts_ = texts;
  named_ = std::move(named);
}

// Finds a built field, or gives null when it is absent. The row is checked first, so a body that
// asks for an unlisted field fails even when the message happens to carry it.
const json* Fields::find(std::string_view field, ArgType type, bool required) {
  const ArgSpec* spec = find_spec(declared_, field);
  if (declared_) check_read(spec, command_, fmt::format("{}.{}", key_, field), type, required);
  // With a row listing `a`, `b`, `c`, reading `c` looks at index 2 whatever was read before.
  // Without a row every read moves on by one, so the body has to read the fields in the order they
  // were sent.
  if (value_.is_array()) {
    // Fields by position: the row's order when it lists them, else the order of reading.
    std::size_t i = declared_ ? static_cast<std::size_t>(spec - declared_->data()) : pos_++;
    // A sequence that is too short counts as lacking its last fields: a required one is then
    // reported missing and an optional one is empty.
    return i < value_.size() ? &value_[i] : nullptr;
  }
  return lookup(value_, spec, field, key_, command_);
}

// Null does not mean the field is absent, just that no text is kept for it. The caller goes on to
// the built value, which is where the field lies when its record came as a sequence.
const std::string_view* Fields::kept(std::string_view field, ArgType type, bool required) {
  if (!texts_ || !declared_) return nullptr;
  const ArgSpec* spec = find_spec(declared_, field);
  if (!spec || !spec->as_text) return nullptr;
  check_read(spec, command_, fmt::format("{}.{}", key_, field), type, required);
  return kept_text(*texts_, *spec, command_, named_);
}

// Always throws, so callers can use it as the end of a branch without returning anything after it.
void Fields::missing(std::string_view field) {
  throw ArgError(prefix(key_, command_) + fmt::format("missing field `{}`", field));
}

// Declares `v` and ends in a return, so it has to be the last thing in a function and can stand
// there once; `expr` is written in terms of `v`. A null value is not treated as missing here but
// goes to the reader, which decides.
#define KIVO_REQ(field, type, expr)     \
  const json* v = find(field, type, true); \
  if (!v) missing(field);               \
  return expr
// Differs from the required form in that an explicit null counts the same as an absent field.
#define KIVO_OPT(field, type, expr)     \
  const json* v = find(field, type, false); \
  if (!v || v->is_null()) return std::nullopt; \
  return expr

// A kept text is tried first. When the reader yields nothing for it, the required field is
// reported as missing and the built value is not consulted.
std::string Fields::text(std::string_view f) {
  if (const auto* t = kept(f, ArgType::text, true)) {
    if (auto s = read_kept_text(*t, key_, command_)) return std::move(*s);
    missing(f);
  }
  KIVO_REQ(f, ArgType::text, read_text(*v, key_, command_));
}
std::optional<std::string> Fields::opt_text(std::string_view f) {
  // An empty result of the reader is passed straight on, since for an optional field it already
  // means no value.
  if (const auto* t = kept(f, ArgType::text, false)) return read_kept_text(*t, key_, command_);
  KIVO_OPT(f, ArgType::text, read_text(*v, key_, command_));
}
std::int32_t Fields::i32(std::string_view f) {
  KIVO_REQ(f, ArgType::i32, read_int<std::int32_t>(*v, key_, command_, "i32"));
}
std::optional<std::int32_t> Fields::opt_i32(std::string_view f) {
  KIVO_OPT(f, ArgType::i32, read_int<std::int32_t>(*v, key_, command_, "i32"));
}
std::uint32_t Fields::u32(std::string_view f) {
  KIVO_REQ(f, ArgType::u32, read_int<std::uint32_t>(*v, key_, command_, "u32"));
}
std::int64_t Fields::i64(std::string_view f) {
  KIVO_REQ(f, ArgType::i64, read_int<std::int64_t>(*v, key_, command_, "i64"));
}
std::optional<std::int64_t> Fields::opt_i64(std::string_view f) {
  KIVO_OPT(f, ArgType::i64, read_int<std::int64_t>(*v, key_, command_, "i64"));
}
double Fields::f64(std::string_view f) { KIVO_REQ(f, ArgType::f64, read_float(*v, key_, command_)); }
std::optional<double> Fields::opt_f64(std::string_view f) { KIVO_OPT(f, ArgType::f64, read_float(*v, key_, command_)); }
bool Fields::boolean(std::string_view f) { KIVO_REQ(f, ArgType::boolean, read_bool(*v, key_, command_)); }
std::optional<bool> Fields::opt_bool(std::string_view f) { KIVO_OPT(f, ArgType::boolean, read_bool(*v, key_, command_)); }
// A required value may be null and is then returned as null; the optional form turns that same
// null into an empty result.
json Fields::value(std::string_view f) { KIVO_REQ(f, ArgType::value, *v); }
std::optional<json> Fields::opt_value(std::string_view f) { KIVO_OPT(f, ArgType::value, *v); }
std::vector<std::string> Fields::text_list(std::string_view f) {
  KIVO_REQ(f, ArgType::text_list, read_text_list(*v, key_, command_));
}
std::optional<std::vector<std::string>> Fields::opt_text_list(std::string_view f) {
  KIVO_OPT(f, ArgType::text_list, read_text_list(*v, key_, command_));
}
std::vector<std::uint8_t> Fields::bytes(std::string_view f) {
  if (const auto* t = kept(f, ArgType::bytes, true)) {
    if (auto b = read_kept_bytes(*t, key_, command_)) return std::move(*b);
    missing(f);
  }
  KIVO_REQ(f, ArgType::bytes, read_bytes(*v, key_, command_));
}
std::optional<std::vector<std::uint8_t>> Fields::opt_bytes(std::string_view f) {
  if (const auto* t = kept(f, ArgType::bytes, false)) return read_kept_bytes(*t, key_, command_);
  KIVO_OPT(f, ArgType::bytes, read_bytes(*v, key_, command_));
}
// The inner record keeps the outer argument's key, so its errors name the argument and not the
// nested field. It is given no kept texts, so its own fields are read from the built value alone.
Fields Fields::record(std::string_view f) {
  const ArgSpec* spec = find_spec(declared_, f);
  KIVO_REQ(f, ArgType::record, Fields(*v, key_, command_, spec ? &spec->fields : nullptr));
}
// Each item becomes a Fields of its own with its own reading position, and an item that is neither
// a map nor a sequence throws while the list is being built.
std::vector<Fields> Fields::records(std::string_view f) {
  const ArgSpec* spec = find_spec(declared_, f);
  const json* v = find(f, ArgType::list, true);
  if (!v) missing(f);
  if (!v->is_array()) bad_type(key_, command_, *v, "a sequence");
  std::vector<Fields> out;
  for (const auto& item : *v) out.emplace_back(item, key_, command_, spec ? &spec->fields : nullptr);
  return out;
}

// ---- Call ----

std::string_view arg_type_name(ArgType t) {
  switch (t) {
    case ArgType::text: return "text";
    case ArgType::i32: return "i32";
    case ArgType::u32: return "u32";
    case ArgType::i64: return "i64";
    case ArgType::f64: return "f64";
    case ArgType::boolean: return "boolean";
    case ArgType::bytes: return "bytes";
    case ArgType::text_list: return "text_list";
    case ArgType::value: return "value";
    case ArgType::record: return "record";
    case ArgType::list: return "list";
    case ArgType::null: return "null";
  }
  // Reached only by a number outside the listed enumerators.
  return "value";
}

// ---- ArgTexts ----

const std::string_view* ArgTexts::find(std::string_view key) const {
  // The last of a key wins, as in a parsed object.
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (it->first == key) return &it->second;
  return nullptr;
}

// Copies every text into storage of its own, after which the buffer the views pointed into may go.
// Needed when the texts have to outlive the message they were cut from.
void ArgTexts::own() {
  if (items.empty()) return;
  auto copies = std::make_shared<std::deque<std::string>>();
  for (auto& [key, text] : items) {
    // The copy is stored first and the view is then taken from the stored string. A view of a
    // temporary would dangle.
    copies->emplace_back(text);
    text = copies->back();
  }
  // The earlier storage and `keep` are released last, because until the loop is done some views
  // may still point into them.
  owned = std::move(copies);
  keep.reset();
}

// Adds a text that has no place in the message, such as one written out from an already built
// value, and keeps its storage alive together with the view.
void ArgTexts::add_owned(std::string key, std::string text) {
  if (!owned) owned = std::make_shared<std::deque<std::string>>();
  // A deque never moves what it holds, so the views into it stay valid.
  owned->push_back(std::move(text));
  // The view is taken from the string inside the deque. One taken from the parameter before the
  // move could point at a short text held in the parameter itself, which ends with this call.
  items.emplace_back(std::move(key), owned->back());
}

// Takes the arguments and texts over by value, while `declared` is only pointed to: the table row
// has to outlive the call.
Call::Call(App& app, std::string command, json args, std::string window, bool bytes_payload, const ArgList* declared,
           ArgTexts texts)
    : app_(app), command_(std::move(command)), args_(std::move(args)), window_(std::move(window)),
      bytes_payload_(bytes_payload), declared_(declared), texts_(std::move(texts)) {}

namespace {

// The member of `obj` under the argument's key or its alias; both at once is an error.
json::iterator member_of(json& obj, const ArgSpec& spec, std::string_view arg, std::string_view command) {
  auto it = obj.find(spec.key);
  // An empty alias means there is none. Without this test a member with an empty name would be
  // taken for the argument.
  if (!spec.alias.empty()) {
    auto other = obj.find(spec.alias);
    if (other != obj.end()) {
      if (it != obj.end()) throw ArgError(prefix(arg, command) + fmt::format("duplicate field `{}`", spec.key));
      it = other;
    }
  }
  return it;
}

}  // namespace

// Brings both ways of arriving to one form: whether the message was read with kept texts or its
// arguments came already built, kept arguments end up in texts_. It can be called any number of
// times, as a moved value is gone from args_ and its text is found on the next run.
const ArgTexts& Call::settle_texts() {
  if (!declared_ || !args_.is_object()) return texts_;
  // One kept argument (or field, `named` its record) that came as a value goes over to the texts.
  auto settle = [&](json& in, const ArgSpec& spec, std::string_view named) {
    // A text that is already there wins, and whatever args_ holds for that argument is left alone.
    if (kept_text(texts_, spec, command_, named)) return;
    const std::string_view arg = named.empty() ? std::string_view(spec.key) : named;
    auto it = member_of(in, spec, arg, command_);
    // A null stays in args_ and gets no text, so later lookups treat the argument as absent.
    if (it == in.end() || it->is_null()) return;
    // The depth is checked before the value is written out, so one nested too deeply ends as an
    // argument error and is never turned into text.
    if (json_deeper_than(*it)) {
      throw ArgError(prefix(arg, command_) +
                     fmt::format("invalid value: a value nested more than {} levels deep", kMaxJsonDepth));
    }
    // The qualifier is needed because the member function json_text would otherwise hide the free
    // function. The text is made before the erase below, which destroys the value and invalidates
    // `it`.
    std::string text = spec.type == ArgType::bytes ? wire_text(*it) : kivo::json_text(*it);
    in.erase(it);
    // Stored under the main key even if the message used the alias. The record part keeps the
    // message's spelling, because kept_text tries both names of the field but just one of the
    // record.
    texts_.add_owned(named.empty() ? spec.key : fmt::format("{}.{}", named, spec.key), std::move(text));
  };
  for (const auto& spec : *declared_) {
    if (spec.as_text) {
      settle(args_, spec, {});
    } else if (keeps_fields(spec)) {
      // A record that came as a sequence keeps its fields where they are, read by position.
      auto rec = member_of(args_, spec, spec.key, command_);
      if (rec == args_.end() || !rec->is_object()) continue;
      // A copy of the name as the message wrote it. The fields are then erased from the record,
      // not from args_, so `rec` stays valid through the loop.
      const std::string named = rec.key();
      for (const auto& field : spec.fields)
        if (field.as_text) settle(*rec, field, named);
    }
  }
  return texts_;
}

std::string_view Call::json_text(std::string_view k) {
  auto text = opt_json_text(k);
  if (!text) throw ArgError(prefix(k, command_) + fmt::format("command {} missing required key {}", command_, k));
  return *text;
}

// The view leads into texts_ and must not be used after the call has ended. With a row, reading an
// argument that is not kept as text is a table fault; without one, the key is simply looked up
// among the texts.
std::optional<std::string_view> Call::opt_json_text(std::string_view k) {
  const ArgSpec* spec = spec_of(k);
  if (declared_ && (!spec || !spec->as_text))
    throw std::logic_error(fmt::format("command {} reads `{}` as text, which its table row does not keep so", command_, k));
  // Has to run before the lookup, or an argument that came as a built value would seem absent.
  settle_texts();
  if (const auto* text = spec ? kept_text(texts_, *spec, command_) : texts_.find(k)) return *text;
  return std::nullopt;
}

DatabaseState& Call::state() {
  auto db = app_.try_state<DatabaseState>();
  // Thrown as a CommandError, so the page gets this sentence as its answer and nothing is logged.
  if (!db) throw CommandError("The database is not open yet");
  return *db;
}

const ArgSpec* Call::spec_of(std::string_view key) const { return find_spec(declared_, key); }

// Null for an argument not kept as text, and for a kept JSON value, whose text is read through
// json_text or opt_json_text. For the others, null after the settling means that the argument was
// not sent or was null.
const std::string_view* Call::kept(std::string_view key, ArgType type, bool required) {
  const ArgSpec* spec = spec_of(key);
  if (!spec || !spec->as_text || spec->type == ArgType::value) return nullptr;
  check_read(spec, command_, key, type, required);
  settle_texts();
  return kept_text(texts_, *spec, command_);
}

// Looks up a built argument. The table check comes before the payload check, so a body that reads
// outside its row is reported as such whatever kind of message arrived.
const json* Call::find(std::string_view key, ArgType type, bool required) {
  const ArgSpec* spec = spec_of(key);
  // The row's list is what the page is told to send.
  if (declared_) check_read(spec, command_, key, type, required);
  // A bytes payload carries no named arguments, so even an optional read throws here and does not
  // come back empty.
  if (bytes_payload_) {
    throw ArgError(prefix(key, command_) +
                   fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                               command_, key));
  }
  return lookup(args_, spec, key, key, command_);
}

// The same pattern as for fields: it declares `v`, ends the function, and lets a null through to
// the reader. The message names the command and the key that the body asked for.
#define KIVO_CALL_REQ(key, type, expr)                                                                  \
  const json* v = find(key, type, true);                                                                \
  if (!v)                                                                                               \
    throw ArgError(prefix(key, command_) +                                                              \
                   fmt::format("command {} missing required key {}", command_, key));                   \
  return expr

#define KIVO_CALL_OPT(key, type, expr)      \
  const json* v = find(key, type, false);   \
  if (!v || v->is_null()) return std::nullopt; \
  return expr

// A kept argument read from its text; a required one that is absent (or null) is missing.
#define KIVO_KEPT_REQ(key, type, reader)                                                                \
  if (const ArgSpec* s = spec_of(key); s && s->as_text) {                                               \
    const std::string_view* t = kept(key, type, true);                                                  \
    if (t)                                                                                              \
      if (auto r = reader(*t, key, command_)) return std::move(*r);                                     \
    throw ArgError(prefix(key, command_) + fmt::format("command {} missing required key {}", command_, key)); \
  }
// For an argument kept as text, both of these macros always leave the function, by a return or a
// throw. The built-value line after them is reached only by arguments that are not kept.
#define KIVO_KEPT_OPT(key, type, reader)                                 \
  if (const ArgSpec* s = spec_of(key); s && s->as_text) {                \
    const std::string_view* t = kept(key, type, false);                  \
    if (!t) return std::nullopt;                                         \
    return reader(*t, key, command_);                                    \
  }

std::string Call::text(std::string_view k) {
  KIVO_KEPT_REQ(k, ArgType::text, read_kept_text);
  KIVO_CALL_REQ(k, ArgType::text, read_text(*v, k, command_));
}
std::optional<std::string> Call::opt_text(std::string_view k) {
  KIVO_KEPT_OPT(k, ArgType::text, read_kept_text);
  KIVO_CALL_OPT(k, ArgType::text, read_text(*v, k, command_));
}
std::int32_t Call::i32(std::string_view k) {
  KIVO_CALL_REQ(k, ArgType::i32, read_int<std::int32_t>(*v, k, command_, "i32"));
}
std::optional<std::int32_t> Call::opt_i32(std::string_view k) {
  KIVO_CALL_OPT(k, ArgType::i32, read_int<std::int32_t>(*v, k, command_, "i32"));
}
std::uint32_t Call::u32(std::string_view k) {
  KIVO_CALL_REQ(k, ArgType::u32, read_int<std::uint32_t>(*v, k, command_, "u32"));
}
std::optional<std::uint32_t> Call::opt_u32(std::string_view k) {
  KIVO_CALL_OPT(k, ArgType::u32, read_int<std::uint32_t>(*v, k, command_, "u32"));
}
std::int64_t Call::i64(std::string_view k) {
  KIVO_CALL_REQ(k, ArgType::i64, read_int<std::int64_t>(*v, k, command_, "i64"));
}
std::optional<std::int64_t> Call::opt_i64(std::string_view k) {
  KIVO_CALL_OPT(k, ArgType::i64, read_int<std::int64_t>(*v, k, command_, "i64"));
}
double Call::f64(std::string_view k) { KIVO_CALL_REQ(k, ArgType::f64, read_float(*v, k, command_)); }
std::optional<double> Call::opt_f64(std::string_view k) { KIVO_CALL_OPT(k, ArgType::f64, read_float(*v, k, command_)); }
bool Call::boolean(std::string_view k) { KIVO_CALL_REQ(k, ArgType::boolean, read_bool(*v, k, command_)); }
std::optional<bool> Call::opt_bool(std::string_view k) { KIVO_CALL_OPT(k, ArgType::boolean, read_bool(*v, k, command_)); }
std::vector<std::uint8_t> Call::bytes(std::string_view k) {
  KIVO_KEPT_REQ(k, ArgType::bytes, read_kept_bytes);
  KIVO_CALL_REQ(k, ArgType::bytes, read_bytes(*v, k, command_));
}
std::optional<std::vector<std::uint8_t>> Call::opt_bytes(std::string_view k) {
  KIVO_KEPT_OPT(k, ArgType::bytes, read_kept_bytes);
  KIVO_CALL_OPT(k, ArgType::bytes, read_bytes(*v, k, command_));
}
std::vector<std::string> Call::text_list(std::string_view k) {
  KIVO_CALL_REQ(k, ArgType::text_list, read_text_list(*v, k, command_));
}
std::optional<std::vector<std::string>> Call::opt_text_list(std::string_view k) {
  KIVO_CALL_OPT(k, ArgType::text_list, read_text_list(*v, k, command_));
}
json Call::value(std::string_view k) { KIVO_CALL_REQ(k, ArgType::value, *v); }
// The value lies in args_, which the call owns.
json Call::take_value(std::string_view k) { KIVO_CALL_REQ(k, ArgType::value, std::move(*const_cast<json*>(v))); }
// The value is moved out, which saves copying a large one but leaves null in args_. A second read
// of the same key therefore finds nothing, so a body should take a value once and hold on to it.
std::optional<json> Call::opt_take_value(std::string_view k) {
  KIVO_CALL_OPT(k, ArgType::value, std::move(*const_cast<json*>(v)));
}
std::optional<json> Call::opt_value(std::string_view k) { KIVO_CALL_OPT(k, ArgType::value, *v); }
Fields Call::record(std::string_view k) {
  const ArgSpec* spec = spec_of(k);
  // Only a record with kept fields needs the longer path, because its reader must also be given
  // the texts.
  if (spec && keeps_fields(*spec)) {
    settle_texts();  // before the record is looked up: it may take fields out of it
    const json* v = find(k, ArgType::record, true);
    if (!v) throw ArgError(prefix(k, command_) + fmt::format("command {} missing required key {}", command_, k));
    // The name the message used, since its kept fields are stored as that name, a dot and the
    // field. Using the main key for a record sent under its alias would miss them all.
    const std::string named = args_.contains(spec->key) ? spec->key : spec->alias;
    // The record is handed a pointer to this call's texts, so it must not outlive the call.
    return Fields(*v, std::string(k), command_, &spec->fields, &texts_, named);
  }
  KIVO_CALL_REQ(k, ArgType::record, Fields(*v, std::string(k), command_, spec ? &spec->fields : nullptr));
}
// A null is not a sequence, so a required list sent as null is a type error and not a missing key.
std::vector<Fields> Call::records(std::string_view k) {
  const json* v = find(k, ArgType::list, true);
  if (!v) throw ArgError(prefix(k, command_) + fmt::format("command {} missing required key {}", command_, k));
  if (!v->is_array()) bad_type(k, command_, *v, "a sequence");
  const ArgSpec* spec = spec_of(k);
  std::vector<Fields> out;
  for (const auto& item : *v) out.emplace_back(item, std::string(k), command_, spec ? &spec->fields : nullptr);
  return out;
}
std::optional<std::vector<Fields>> Call::opt_records(std::string_view k) {
  const json* v = find(k, ArgType::list, false);
  // Tested before the type check, so null is accepted for an optional list where any other value
  // that is not a sequence is an error.
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_array()) bad_type(k, command_, *v, "a sequence");
  const ArgSpec* spec = spec_of(k);
  std::vector<Fields> out;
  for (const auto& item : *v) out.emplace_back(item, std::string(k), command_, spec ? &spec->fields : nullptr);
  return out;
}

namespace {

// What the arguments may build beyond their text: each capped structured
// argument its cap, every other argument a value's room. False when a
// structured argument has no cap (nor capped fields).
constexpr std::size_t kArgumentRoom = 256;
constexpr std::size_t kEnvelopeRoom = 4096;  // the message around the arguments

// Adds to `room` and does not reset it, so the caller's starting amount counts too. A row with one
// text and one text_list capped at 10000 adds 256 + 256 + 10000 = 10512. After a false result
// `room` is only partly summed and must not be used.
bool structured_room(const ArgList& args, std::size_t& room) {
  for (const auto& a : args) {
    room += kArgumentRoom;
    // An argument held to its built size goes on to the switch, so its cap is counted although it
    // is kept as text.
    if (a.as_text && !a.bounded_as_built) continue;  // read as text, never built
    switch (a.type) {
      case ArgType::text_list:
      case ArgType::value:
      case ArgType::list:
        // A cap of 0 means no cap was given, so no bound can be worked out for the whole message.
        if (a.max == 0) return false;
        room += a.max;
        break;
      case ArgType::record:
        // A record's own cap covers its fields. Without one the fields are summed in the same way,
        // each with its own slot, and one uncapped structured field makes the whole answer false.
        if (a.max) room += a.max;
        else if (a.fields.empty() || !structured_room(a.fields, room)) return false;
        break;
      default: break;  // a text or bytes builds about what it is long; scalars a slot
    }
  }
  return true;
}

// A value kept as text: present when required, within its cap.
void check_kept(const ArgSpec& spec, const ArgTexts& texts, std::string_view command) {
  // Only finds a text if settle_texts has already run for the call, as check_args sees to.
  const std::string_view* text = kept_text(texts, spec, command);
  if (!text) {
    if (spec.required)
      throw ArgError(prefix(spec.key, command) + fmt::format("command {} missing required key {}", command, spec.key));
    return;
  }
  // Zero stands for no cap, not for a cap of nothing.
  if (!spec.max) return;
  if (spec.bounded_as_built) {
    // What the value would take once built, as a built argument's cap counts it.
    const std::size_t built = json_count(*text).built;
    // Measured on the text without building the value: a short text can take far more memory as a
    // tree than it has bytes, so its length alone would not hold it to this cap.
    if (built > spec.max) too_large(spec.key, command, fmt::format("a value that takes {} bytes in memory", built), spec.max);
  } else if (text->size() > spec.max) {
    too_large(spec.key, command, fmt::format("a JSON text of {} bytes", text->size()), spec.max);
  }
}

// Runs before every body and goes by the row, so a bad argument is refused before the body has had
// any effect, even if the body reads it late or not at all.
void check_args(const CommandDef& def, Call& call) {
  if (!def.args) return;
  // A command with an empty list may be called with a bytes payload, as it expects no keys. For
  // the others the first listed key is the one named in the error.
  if (call.bytes_payload() && !def.args->empty()) {
    const auto& k = def.args->front().key;
    throw ArgError(prefix(k, def.name) +
                   fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                               def.name, k));
  }
  // Comes before the loop, which looks for kept arguments among the texts only; one still lying in
  // the arguments would be taken for missing.
  const ArgTexts& texts = call.settle_texts();
  for (const auto& spec : *def.args) {
    if (spec.as_text && spec.type == ArgType::value) {
      check_kept(spec, texts, def.name);
    } else if (spec.as_text) {
      check_kept_form(spec, kept_text(texts, spec, def.name), spec.key, def.name, false);
    } else {
      check_listed(spec, call.args(), 0, spec.key, def.name, false);
      if (!keeps_fields(spec)) continue;
      // The record's kept fields, when it came as a map (as a sequence, its fields were checked in it).
      const json* rec = lookup(call.args(), &spec, spec.key, spec.key, def.name);
      // An absent or null record has no kept fields to check.
      if (!rec || !rec->is_object()) continue;
      // The same choice of name as in Call::record, so that the check and the later read find the
      // same texts.
      const std::string named = call.args().contains(spec.key) ? spec.key : spec.alias;
      for (const auto& field : spec.fields)
        if (field.as_text) check_kept_form(field, kept_text(texts, field, def.name, named), spec.key, def.name, true);
    }
  }
}

std::string_view kind_name(Kind k) {
  switch (k) {
    case Kind::window_thread: return "window_thread";
    case Kind::async_task: return "async_task";
    case Kind::deferred: return "deferred";
  }
  return "window_thread";
}

}  // namespace

// ---- Responder ----

Responder::Responder(Reply reply) : state_(std::make_shared<State>()) { state_->reply = std::move(reply); }

// When the last copy of a responder goes without having answered, the caller still gets a failure
// and does not wait forever. No lock is taken, since nobody else can hold the state by then.
Responder::State::~State() {
  if (!done && reply) reply(fail("channel closed"));
}

void Responder::operator()(Result<json> result) const {
  Reply reply;
  {
    std::lock_guard lk(state_->mu);
    // The first answer wins and later ones are dropped silently, so copies of a responder may race
    // on several threads and the caller still gets one reply.
    if (state_->done) return;
    state_->done = true;
    // The reply is moved out under the lock but called after it is released. A reply that asks
    // answered(), or takes long, thus does not run with the mutex held.
    reply = std::move(state_->reply);
  }
  if (result) {
    // A value that cannot be written is answered as a JSON error.
    if (auto why = json_reply_problem(*result); !why.empty()) result = fail("JSON error: " + why);
  }
  if (reply) reply(std::move(result));
}

// Turns true as soon as an answer is claimed, which may be slightly before the reply function has
// run.
bool Responder::answered() const {
  std::lock_guard lk(state_->mu);
  return state_->done;
}

CommandDef deferred_command(std::string name, LaterHandler body, std::optional<ArgList> args,
                            std::optional<TypeSpec> reply) {
  // The handler slot is left null because a deferred command has its body in `later`;
  // Dispatcher::add checks for the one that fits the kind.
  CommandDef d{std::move(name), Kind::deferred, nullptr, std::move(args), std::move(reply)};
  d.later = std::move(body);
  return d;
}

// ---- Dispatcher ----

void Dispatcher::add(CommandDef def) {
  // Refuses a row at registration that would otherwise call an empty function on its first use. A
  // deferred row needs `later`, the other kinds need `handler`.
  if (def.kind == Kind::deferred ? !def.later : !def.handler)
    throw std::logic_error("command has no body of its kind: " + def.name);
  // The list is what the pages are told to send, and what the body may read.
  if (!def.args) throw std::logic_error("command has no argument list: " + def.name);
  // Kept as text: a JSON value, a text or bytes, or such a field of a record; held to its built
  // size only a value.
  auto keepable = [](const ArgSpec& a) {
    return a.type == ArgType::value || a.type == ArgType::text || a.type == ArgType::bytes;
  };
  for (const auto& a : *def.args) {
    // Two mistakes are caught: keeping a number, flag, list or whole record as text, and asking
    // for the built-size measure on anything but a JSON value that is kept as text.
    if ((a.as_text && !keepable(a)) || (a.bounded_as_built && (!a.as_text || a.type != ArgType::value)))
      throw std::logic_error("command " + def.name + " keeps `" + a.key + "` as text: only a JSON value, a text or bytes is");
    // Fields follow narrower rules: the argument must itself be a record, the field must be a text
    // or bytes but not a JSON value, and the built-size measure is never allowed.
    for (const auto& f : a.fields)
      if ((f.as_text && (a.type != ArgType::record || f.type == ArgType::value || !keepable(f))) || f.bounded_as_built)
        throw std::logic_error("command " + def.name + " keeps `" + a.key + "." + f.key +
                               "` as text: only a text or bytes field of a record is");
  }
  // Copied first, because `def` is moved into the table and the message below still needs the
  // name.
  auto name = def.name;
  if (!table_.emplace(name, std::move(def)).second) throw std::logic_error("command registered twice: " + name);
}

// Rows are added one by one, so if one throws, those before it stay registered.
void Dispatcher::add(std::span<const CommandDef> defs) {
  for (const auto& d : defs) add(d);
}

bool Dispatcher::has(std::string_view name) const { return table_.contains(std::string(name)); }

std::vector<std::string> Dispatcher::names() const {
  std::vector<std::string> out;
  for (auto& [n, d] : table_) out.push_back(n);
  return out;
}

std::optional<Kind> Dispatcher::kind(std::string_view name) const {
  auto it = table_.find(std::string(name));
  if (it == table_.end()) return std::nullopt;
  return it->second.kind;
}

json Dispatcher::describe() const {
  std::vector<const CommandDef*> rows;
  for (auto& [n, d] : table_) rows.push_back(&d);
  // Sorted by name so that the description does not depend on the table's own order. The rows are
  // pointers into the table, which saves copying the definitions.
  std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->name < b->name; });
  json out = json::array();
  for (const auto* d : rows) {
    out.push_back({{"name", d->name},
                   {"kind", kind_name(d->kind)},
                   {"args", d->args ? describe_args(*d->args) : json(nullptr)},
                   {"reply", d->reply ? describe_type(*d->reply) : json(nullptr)}});
  }
  return out;
}

std::string Dispatcher::not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

// Bounds the memory a message may take once parsed, using what its command can accept. An unknown
// command, or one with an uncapped structured argument, gets the default limits.
JsonLimits Dispatcher::message_limits(std::string_view command, std::size_t text_size) const {
  JsonLimits limits;
  auto it = table_.find(std::string(command));
  if (it == table_.end() || !it->second.args) return limits;
  std::size_t room = kEnvelopeRoom;
  // For a text of 1000 bytes and a single text argument, the room is 4096 + 256 = 4352, so the
  // limit is 5352 bytes, or the general growth allowance if that is smaller.
  if (structured_room(*it->second.args, room)) limits.max_built = std::min(json_growth_allowance(text_size), text_size + room);
  return limits;
}

// Parses a message without building its kept arguments. They are located in the raw text, replaced
// by null for the parse, checked on their own, and handed back as views. The views point into
// `text`, so the caller has to keep that alive or call own(). `in_args` tells whether the
// arguments lie under an `args` member or at the top level.
Result<Dispatcher::ReadCall> Dispatcher::read_call(std::string_view command, std::string_view text,
                                                   bool in_args) const {
  ReadCall out;
  auto it = table_.find(std::string(command));
  // An unknown command has no list, hence nothing to keep: its message is parsed whole under the
  // default limits.
  const ArgList* args = it == table_.end() || !it->second.args ? nullptr : &*it->second.args;
  // Where the kept arguments lie, in the order they are written.
  // Each by the key as the message names it, and for a record's field that record's name.
  struct Kept {
    std::string_view record, key;
    JsonSpan span;
  };
  std::vector<Kept> kept;
  bool bounded = false;
  auto names = [](const ArgSpec& spec) { return std::array{std::string_view(spec.key), std::string_view(spec.alias)}; };
  if (args)
    for (const auto& spec : *args) {
      if (spec.as_text) {
        // Both names are searched even when the first is found. If the message has both, both are
        // kept, and kept_text later reports the duplicate.
        for (std::string_view key : names(spec)) {
          if (key.empty()) continue;
          auto span = in_args ? json_member_span(text, {"args", key}) : json_member_span(text, {key});
          if (span) kept.push_back({{}, key, *span});
        }
        // Set by the row alone, whether or not the message holds the argument.
        bounded |= spec.bounded_as_built;
      } else if (keeps_fields(spec)) {
        for (std::string_view rec : names(spec)) {
          if (rec.empty()) continue;
          for (const auto& field : spec.fields) {
            if (!field.as_text) continue;
            for (std::string_view key : names(field)) {
              if (key.empty()) continue;
              auto span = in_args ? json_member_span(text, {"args", rec, key}) : json_member_span(text, {rec, key});
              if (span) kept.push_back({rec, key, *span});
            }
          }
        }
      }
    }
  // With nothing to cut out, the ordinary bounded parse of the whole text is enough.
  if (kept.empty()) {
    auto parsed = parse_json_bounded(text, message_limits(command, text.size()));
    if (!parsed) return fail(parsed.error());
    out.message = std::move(*parsed);
    return out;
  }
  // A value kept only to spare building it is refused where a message that builds it would be.
  if (bounded)
    if (auto why = json_over_limits(text, message_limits(command, text.size()))) return fail(*why);
  // The spans were found in the order of the table, but the copying below runs once from left to
  // right and needs them in the order of the text.
  std::sort(kept.begin(), kept.end(), [](auto& a, auto& b) { return a.span.begin < b.span.begin; });
  // The rest of the message, each kept value replaced by null, is parsed as usual; replacing a value
  // by another keeps a text JSON exactly when both values are.
  std::string rest;
  // `at` is the first byte not yet copied. In {"doc":[1,2],"n":3} with `doc` kept, the span runs
  // from 7 up to 12, so the rest becomes {"doc":null,"n":3} and copying goes on at 12.
  std::size_t at = 0;
  for (const auto& k : kept) {
    rest.append(text.substr(at, k.span.begin - at));
    rest += "null";
    at = k.span.end;
  }
  rest.append(text.substr(at));
  // The limits are worked out from the shortened text, so the length of the kept values gives the
  // remaining part no extra allowance.
  auto parsed = parse_json_bounded(rest, message_limits(command, rest.size()));
  if (!parsed) return fail(parsed.error());
  // Points at the object that should hold the arguments: the message itself, or its `args` member.
  // It is null when that member is not there, and the loop below then refuses the message.
  json* holder = &*parsed;
  if (in_args) {
    auto a = parsed->is_object() ? parsed->find("args") : parsed->end();
    holder = parsed->is_object() && a != parsed->end() ? &*a : nullptr;
  }
  for (const auto& k : kept) {
    const std::string_view value = text.substr(k.span.begin, k.span.end - k.span.begin);
    // Apart from the built size, the default limits still apply to the kept value.
    JsonLimits limits;
    limits.max_built = std::numeric_limits<std::size_t>::max();  // nothing of it is built here
    if (auto why = json_over_limits(value, limits)) return fail(*why);
    // The parse above saw only null in this place, so the syntax of the kept value has to be
    // checked separately.
    if (!json_syntax_ok(value)) return fail("The JSON text is malformed.");
    json* in = holder;
    if (!k.record.empty()) {
      // The default iterator is a mere filler for a missing object. The conditions after it test
      // for an object first, so it is never compared or followed.
      auto rec = in && in->is_object() ? in->find(k.record) : json::iterator{};
      in = in && in->is_object() && rec != in->end() ? &*rec : nullptr;
    }
    auto slot = in && in->is_object() ? in->find(k.key) : json::iterator{};
    // The member the parser kept is the placeholder, unless the key came again spelt with escapes.
    if (!in || !in->is_object() || slot == in->end() || !slot->is_null())
      return fail(fmt::format("The message names the argument `{}` more than once.",
                              k.record.empty() ? std::string(k.key) : fmt::format("{}.{}", k.record, k.key)));
    // With the placeholder gone, the argument exists only as text, and a required one cannot be
    // mistaken for a null that was sent.
    in->erase(slot);
    // Stored under the name the message used, be it key or alias; kept_text looks under both.
    out.texts.items.emplace_back(k.record.empty() ? std::string(k.key) : fmt::format("{}.{}", k.record, k.key), value);
  }
  // Moved only now, because `holder` points into the parsed value throughout the loop.
  out.message = std::move(*parsed);
  return out;
}

Result<json> Dispatcher::run_body(const CommandDef& def, Call& call) {
  // Nothing thrown gets past this function. Argument and command errors are expected outcomes and
  // are only answered; they are caught ahead of the general handler, which also logs, as it stands
  // for faults in the program such as a body reading outside its row.
  try {
    check_args(def, call);
    auto r = def.handler(call);
    if (r) {
      // A reply that cannot be written (nested past the cap, or a text that
      // is not UTF-8) is answered as a JSON error, checked without recursion.
      if (auto why = json_reply_problem(*r); !why.empty()) return fail("JSON error: " + why);
    }
    return r;
  } catch (const ArgError& e) {
    return fail(e.what());
  } catch (const CommandError& e) {
    return fail(e.what());
  } catch (const std::exception& e) {
    log::error("dispatcher", "[Dispatcher] command {} failed: {}", def.name, e.what());
    return fail(e.what());
  } catch (...) {
    log::error("dispatcher", "[Dispatcher] command {} failed with an unknown error", def.name);
    return fail("Command " + def.name + " failed");
  }
}

// The counterpart of run_body for bodies that answer later. It returns when the body returns,
// which may be well before the answer is given.
void Dispatcher::run_later(const CommandDef& def, Call& call, Responder responder) {
  try {
    check_args(def, call);
    // The body may copy the responder and answer from elsewhere, but `call` ends soon after this
    // returns, so whatever is needed later has to be taken out of it first.
    def.later(call, responder);
    return;
  } catch (const ArgError& e) {
    // If the body had already answered before it threw, the responder drops this second answer.
    responder(fail(e.what()));
  } catch (const CommandError& e) {
    responder(fail(e.what()));
  } catch (const std::exception& e) {
    log::error("dispatcher", "[Dispatcher] command {} failed: {}", def.name, e.what());
    responder(fail(e.what()));
  } catch (...) {
    log::error("dispatcher", "[Dispatcher] command {} failed with an unknown error", def.name);
    responder(fail("Command " + def.name + " failed"));
  }
}

// Returns false for an unknown command without ever calling `reply`. True means that the command
// was accepted, not that it has finished or succeeded.
bool Dispatcher::invoke(const std::string& name, json args, std::string window, Reply reply, bool bytes_payload,
                        ArgTexts texts) {
  auto it = table_.find(name);
  if (it == table_.end()) return false;
  // A reference into the table, which the spawned task below goes on using, so the row has to stay
  // in place until the task is done.
  const CommandDef& def = it->second;
  const ArgList* declared = def.args ? &*def.args : nullptr;
  if (def.kind == Kind::window_thread) {
    // Runs on the calling thread, so the reply has been called by the time this returns.
    Call call(app_, name, std::move(args), std::move(window), bytes_payload, declared, std::move(texts));
    reply(run_body(def, call));
    return true;
  }
  if (def.kind == Kind::deferred) {
    Call call(app_, name, std::move(args), std::move(window), bytes_payload, declared, std::move(texts));
    run_later(def, call, Responder(std::move(reply)));
    return true;
  }
  // The task may start after this function has returned, so the name is copied and the arguments
  // moved into it. The lambda is mutable because it moves them on into the Call. The dispatcher
  // itself is captured by pointer and must outlive the task.
  app_.runtime().spawn([this, &def, declared, name, args = std::move(args), window = std::move(window),
                        reply = std::move(reply), bytes_payload, texts = std::move(texts)]() mutable {
    auto r = [&] {
      // The arguments (and the message text that kept ones point into) go before the reply does.
      Call call(app_, name, std::move(args), std::move(window), bytes_payload, declared, std::move(texts));
      return run_body(def, call);
    }();
    reply(std::move(r));
  });
  return true;
}

void Dispatcher::dispatch(const std::string& name, json args, std::string window, Reply reply, bool bytes_payload,
                          ArgTexts texts) {
  // Checked up front because invoke takes the reply over by value: after a false result there
  // would be nothing left here to answer with.
  if (!table_.contains(name)) {
    reply(fail(not_found(name)));
    return;
  }
  invoke(name, std::move(args), std::move(window), std::move(reply), bytes_payload, std::move(texts));
}

}  // namespace kivo
