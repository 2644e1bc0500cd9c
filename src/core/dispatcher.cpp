#include "core/dispatcher.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/log.hpp"
#include "core/database_state.hpp"
#include "core/json_limits.hpp"

namespace kivo {

std::string describe_json(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>() ? "true" : "false");
    case json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
    case json::value_t::string: return fmt::format("string {}", v.dump());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::binary: return "byte array";
    default: return "unknown value";
  }
}

namespace {

std::string prefix(std::string_view key, std::string_view command) {
  return fmt::format("invalid args `{}` for command `{}`: ", key, command);
}

[[noreturn]] void bad_type(std::string_view key, std::string_view command, const json& v, std::string_view expected) {
  throw ArgError(prefix(key, command) + fmt::format("invalid type: {}, expected {}", describe_json(v), expected));
}

[[noreturn]] void bad_value(std::string_view key, std::string_view command, const json& v, std::string_view expected) {
  throw ArgError(prefix(key, command) + fmt::format("invalid value: {}, expected {}", describe_json(v), expected));
}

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

std::vector<std::uint8_t> read_bytes(const json& v, std::string_view key, std::string_view command) {
  if (v.is_binary()) return std::vector<std::uint8_t>(v.get_binary().begin(), v.get_binary().end());
  if (!v.is_array()) bad_type(key, command, v, "a sequence");
  std::vector<std::uint8_t> out;
  out.reserve(v.size());
  for (const auto& item : v) out.push_back(read_int<std::uint8_t>(item, key, command, "u8"));
  return out;
}

std::vector<std::string> read_text_list(const json& v, std::string_view key, std::string_view command) {
  if (!v.is_array()) bad_type(key, command, v, "a sequence");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) out.push_back(read_text(item, key, command));
  return out;
}

}  // namespace

// ---- Fields ----

Fields::Fields(const json& value, std::string key, std::string command)
    : value_(value), key_(std::move(key)), command_(std::move(command)) {
  if (!value_.is_object() && !value_.is_array()) bad_type(key_, command_, value_, "a map");
}

const json* Fields::find(std::string_view field) {
  if (value_.is_array()) {
    std::size_t i = pos_++;
    return i < value_.size() ? &value_[i] : nullptr;
  }
  auto it = value_.find(field);
  return it == value_.end() ? nullptr : &*it;
}

const json* Fields::find(std::string_view field, std::string_view alias) {
  if (value_.is_array()) return find(field);
  const json* a = find(field);
  const json* b = find(alias);
  if (a && b) throw ArgError(prefix(key_, command_) + fmt::format("duplicate field `{}`", field));
  return a ? a : b;
}

void Fields::missing(std::string_view field) {
  throw ArgError(prefix(key_, command_) + fmt::format("missing field `{}`", field));
}

#define KIVO_REQ(field, expr)           \
  const json* v = find(field);          \
  if (!v) missing(field);               \
  return expr
#define KIVO_OPT(field, expr)           \
  const json* v = find(field);          \
  if (!v || v->is_null()) return std::nullopt; \
  return expr

std::string Fields::text(std::string_view f) { KIVO_REQ(f, read_text(*v, key_, command_)); }
std::optional<std::string> Fields::opt_text(std::string_view f) { KIVO_OPT(f, read_text(*v, key_, command_)); }
std::int32_t Fields::i32(std::string_view f) { KIVO_REQ(f, read_int<std::int32_t>(*v, key_, command_, "i32")); }
std::optional<std::int32_t> Fields::opt_i32(std::string_view f) {
  KIVO_OPT(f, read_int<std::int32_t>(*v, key_, command_, "i32"));
}
std::uint32_t Fields::u32(std::string_view f) { KIVO_REQ(f, read_int<std::uint32_t>(*v, key_, command_, "u32")); }
std::int64_t Fields::i64(std::string_view f) { KIVO_REQ(f, read_int<std::int64_t>(*v, key_, command_, "i64")); }
std::optional<std::int64_t> Fields::opt_i64(std::string_view f) {
  KIVO_OPT(f, read_int<std::int64_t>(*v, key_, command_, "i64"));
}
double Fields::f64(std::string_view f) { KIVO_REQ(f, read_float(*v, key_, command_)); }
std::optional<double> Fields::opt_f64(std::string_view f) { KIVO_OPT(f, read_float(*v, key_, command_)); }
bool Fields::boolean(std::string_view f) { KIVO_REQ(f, read_bool(*v, key_, command_)); }
std::optional<bool> Fields::opt_bool(std::string_view f) { KIVO_OPT(f, read_bool(*v, key_, command_)); }
json Fields::value(std::string_view f) { KIVO_REQ(f, *v); }
std::optional<json> Fields::opt_value(std::string_view f) { KIVO_OPT(f, *v); }
std::vector<std::string> Fields::text_list(std::string_view f) { KIVO_REQ(f, read_text_list(*v, key_, command_)); }
std::optional<std::vector<std::uint8_t>> Fields::opt_bytes(std::string_view f) {
  KIVO_OPT(f, read_bytes(*v, key_, command_));
}
std::optional<std::string> Fields::opt_text(std::string_view f, std::string_view alias) {
  const json* v = find(f, alias);
  if (!v || v->is_null()) return std::nullopt;
  return read_text(*v, key_, command_);
}
Fields Fields::record(std::string_view f) { KIVO_REQ(f, Fields(*v, key_, command_)); }
std::vector<Fields> Fields::records(std::string_view f) {
  const json* v = find(f);
  if (!v) missing(f);
  if (!v->is_array()) bad_type(key_, command_, *v, "a sequence");
  std::vector<Fields> out;
  for (const auto& item : *v) out.emplace_back(item, key_, command_);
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
  }
  return "value";
}

Call::Call(App& app, std::string command, json args, std::string window, bool bytes_payload, const ArgList* declared)
    : app_(app), command_(std::move(command)), args_(std::move(args)), window_(std::move(window)),
      bytes_payload_(bytes_payload), declared_(declared) {}

DatabaseState& Call::state() {
  auto db = app_.try_state<DatabaseState>();
  if (!db) throw CommandError("The database is not open yet");
  return *db;
}

const json* Call::find(std::string_view key, ArgType type, bool required) {
  if (declared_) {
    // The row's list is what the page is told to send; a body that reads
    // past it is a fault of the table, not of the caller.
    auto spec = std::find_if(declared_->begin(), declared_->end(), [&](const ArgSpec& a) { return a.key == key; });
    if (spec == declared_->end())
      throw std::logic_error(fmt::format("command {} reads `{}`, which its table row does not list", command_, key));
    if (spec->type != type || (required && !spec->required))
      throw std::logic_error(fmt::format("command {} reads `{}` as {}{}, but its table row lists it as {}{}", command_,
                                         key, required ? "" : "optional ", arg_type_name(type),
                                         spec->required ? "" : "optional ", arg_type_name(spec->type)));
  }
  if (bytes_payload_) {
    throw ArgError(prefix(key, command_) +
                   fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                               command_, key));
  }
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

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

std::string Call::text(std::string_view k) { KIVO_CALL_REQ(k, ArgType::text, read_text(*v, k, command_)); }
std::optional<std::string> Call::opt_text(std::string_view k) {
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
  KIVO_CALL_REQ(k, ArgType::bytes, read_bytes(*v, k, command_));
}
std::optional<std::vector<std::uint8_t>> Call::opt_bytes(std::string_view k) {
  KIVO_CALL_OPT(k, ArgType::bytes, read_bytes(*v, k, command_));
}
std::vector<std::string> Call::text_list(std::string_view k) {
  KIVO_CALL_REQ(k, ArgType::text_list, read_text_list(*v, k, command_));
}
std::optional<std::vector<std::string>> Call::opt_text_list(std::string_view k) {
  KIVO_CALL_OPT(k, ArgType::text_list, read_text_list(*v, k, command_));
}
json Call::value(std::string_view k) { KIVO_CALL_REQ(k, ArgType::value, *v); }
std::optional<json> Call::opt_value(std::string_view k) { KIVO_CALL_OPT(k, ArgType::value, *v); }
Fields Call::record(std::string_view k) {
  KIVO_CALL_REQ(k, ArgType::record, Fields(*v, std::string(k), command_));
}
std::vector<Fields> Call::records(std::string_view k) {
  const json* v = find(k, ArgType::list, true);
  if (!v) throw ArgError(prefix(k, command_) + fmt::format("command {} missing required key {}", command_, k));
  if (!v->is_array()) bad_type(k, command_, *v, "a sequence");
  std::vector<Fields> out;
  for (const auto& item : *v) out.emplace_back(item, std::string(k), command_);
  return out;
}
std::optional<std::vector<Fields>> Call::opt_records(std::string_view k) {
  const json* v = find(k, ArgType::list, false);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_array()) bad_type(k, command_, *v, "a sequence");
  std::vector<Fields> out;
  for (const auto& item : *v) out.emplace_back(item, std::string(k), command_);
  return out;
}
std::optional<json> Call::either(std::string_view first, std::string_view second) {
  if (auto a = opt_value(first)) return a;
  return opt_value(second);
}

namespace {

// The check a listed argument gets before the body runs: the same reader,
// so the error texts are the readers' own.
void check_listed(const ArgSpec& spec, const json& args, std::string_view command) {
  const json* v = nullptr;
  if (args.is_object()) {
    auto it = args.find(spec.key);
    if (it != args.end()) v = &*it;
  }
  if (!v) {
    if (spec.required)
      throw ArgError(prefix(spec.key, command) + fmt::format("command {} missing required key {}", command, spec.key));
    return;
  }
  if (v->is_null() && !spec.required) return;
  const std::string_view k = spec.key;
  switch (spec.type) {
    case ArgType::text: (void)read_text(*v, k, command); break;
    case ArgType::i32: (void)read_int<std::int32_t>(*v, k, command, "i32"); break;
    case ArgType::u32: (void)read_int<std::uint32_t>(*v, k, command, "u32"); break;
    case ArgType::i64: (void)read_int<std::int64_t>(*v, k, command, "i64"); break;
    case ArgType::f64: (void)read_float(*v, k, command); break;
    case ArgType::boolean: (void)read_bool(*v, k, command); break;
    case ArgType::bytes: (void)read_bytes(*v, k, command); break;
    case ArgType::text_list: (void)read_text_list(*v, k, command); break;
    case ArgType::value: break;
    case ArgType::record:
      if (!v->is_object() && !v->is_array()) bad_type(k, command, *v, "a map");
      break;
    case ArgType::list:
      if (!v->is_array()) bad_type(k, command, *v, "a sequence");
      break;
  }
}

void check_args(const CommandDef& def, const json& args, bool bytes_payload) {
  if (!def.args) return;
  if (bytes_payload && !def.args->empty()) {
    const auto& k = def.args->front().key;
    throw ArgError(prefix(k, def.name) +
                   fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                               def.name, k));
  }
  for (const auto& spec : *def.args) check_listed(spec, args, def.name);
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

Responder::State::~State() {
  if (!done && reply) reply(fail("channel closed"));
}

void Responder::operator()(Result<json> result) const {
  Reply reply;
  {
    std::lock_guard lk(state_->mu);
    if (state_->done) return;
    state_->done = true;
    reply = std::move(state_->reply);
  }
  if (result) {
    // A value that cannot be written is answered as a JSON error.
    if (auto why = json_reply_problem(*result); !why.empty()) result = fail("JSON error: " + why);
  }
  if (reply) reply(std::move(result));
}

bool Responder::answered() const {
  std::lock_guard lk(state_->mu);
  return state_->done;
}

CommandDef deferred_command(std::string name, LaterHandler body, std::optional<ArgList> args) {
  CommandDef d{std::move(name), Kind::deferred, nullptr, std::move(args)};
  d.later = std::move(body);
  return d;
}

// ---- Dispatcher ----

void Dispatcher::add(CommandDef def) {
  if (def.kind == Kind::deferred ? !def.later : !def.handler)
    throw std::logic_error("command has no body of its kind: " + def.name);
  auto name = def.name;
  if (!table_.emplace(name, std::move(def)).second) throw std::logic_error("command registered twice: " + name);
}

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
  std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->name < b->name; });
  json out = json::array();
  for (const auto* d : rows) {
    json args = nullptr;
    if (d->args) {
      args = json::array();
      for (const auto& a : *d->args)
        args.push_back({{"key", a.key}, {"type", arg_type_name(a.type)}, {"required", a.required}});
    }
    out.push_back({{"name", d->name}, {"kind", kind_name(d->kind)}, {"args", std::move(args)}});
  }
  return out;
}

std::string Dispatcher::not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

Result<json> Dispatcher::run_body(const CommandDef& def, Call& call) {
  try {
    check_args(def, call.args(), call.bytes_payload());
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

void Dispatcher::run_later(const CommandDef& def, Call& call, Responder responder) {
  try {
    check_args(def, call.args(), call.bytes_payload());
    def.later(call, responder);
    return;
  } catch (const ArgError& e) {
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

bool Dispatcher::invoke(const std::string& name, json args, std::string window, Reply reply, bool bytes_payload) {
  auto it = table_.find(name);
  if (it == table_.end()) return false;
  const CommandDef& def = it->second;
  const ArgList* declared = def.args ? &*def.args : nullptr;
  if (def.kind == Kind::window_thread) {
    Call call(app_, name, std::move(args), std::move(window), bytes_payload, declared);
    reply(run_body(def, call));
    return true;
  }
  if (def.kind == Kind::deferred) {
    Call call(app_, name, std::move(args), std::move(window), bytes_payload, declared);
    run_later(def, call, Responder(std::move(reply)));
    return true;
  }
  app_.runtime().spawn([this, &def, declared, name, args = std::move(args), window = std::move(window),
                        reply = std::move(reply), bytes_payload]() mutable {
    Call call(app_, name, std::move(args), std::move(window), bytes_payload, declared);
    auto r = run_body(def, call);
    reply(std::move(r));
  });
  return true;
}

void Dispatcher::dispatch(const std::string& name, json args, std::string window, Reply reply, bool bytes_payload) {
  if (!table_.contains(name)) {
    reply(fail(not_found(name)));
    return;
  }
  invoke(name, std::move(args), std::move(window), std::move(reply), bytes_payload);
}

}  // namespace kivo
