#pragma once
// The command dispatcher: selects a command by its exact name, reads its
// arguments by key with typed readers, runs the body on the window thread or
// on the async runtime, and answers the caller exactly once.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"

namespace kivo {

class App;
struct DatabaseState;

// Thrown by the argument readers; the dispatcher answers its text.
class ArgError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Thrown by a body for a plain error answer (returning fail(...) is the usual way).
class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the fields of one record argument. Errors name the argument's key.
// A record may also come as an array of its field values in field order:
// then fields are taken by position in the order they are read.
class Fields {
 public:
  Fields(const json& value, std::string key, std::string command);

  std::string text(std::string_view field);
  std::optional<std::string> opt_text(std::string_view field);
  std::int32_t i32(std::string_view field);
  std::optional<std::int32_t> opt_i32(std::string_view field);
  std::uint32_t u32(std::string_view field);
  std::int64_t i64(std::string_view field);
  std::optional<std::int64_t> opt_i64(std::string_view field);
  double f64(std::string_view field);
  std::optional<double> opt_f64(std::string_view field);
  bool boolean(std::string_view field);
  std::optional<bool> opt_bool(std::string_view field);
  json value(std::string_view field);
  std::optional<json> opt_value(std::string_view field);
  Fields record(std::string_view field);
  std::vector<Fields> records(std::string_view field);
  std::optional<std::vector<std::uint8_t>> opt_bytes(std::string_view field);
  // A field that may come under either of two keys ("sourcePath" or
  // "source_path"); both keys at once is the argument error "duplicate field".
  std::optional<std::string> opt_text(std::string_view field, std::string_view alias);

  const json& raw() const { return value_; }

 private:
  const json* find(std::string_view field);
  const json* find(std::string_view field, std::string_view alias);
  [[noreturn]] void missing(std::string_view field);
  const json& value_;
  std::string key_, command_;
  std::size_t pos_ = 0;
};

// One command call as the body sees it.
class Call {
 public:
  Call(App& app, std::string command, json args, std::string window, bool bytes_payload = false);

  App& app() { return app_; }
  const std::string& command() const { return command_; }
  const std::string& window() const { return window_; }
  const json& args() const { return args_; }
  // The shared database; throws CommandError when none is registered yet.
  DatabaseState& state();

  // Typed readers, by the argument table of the dispatcher.
  std::string text(std::string_view key);
  std::optional<std::string> opt_text(std::string_view key);
  std::int32_t i32(std::string_view key);
  std::optional<std::int32_t> opt_i32(std::string_view key);
  std::uint32_t u32(std::string_view key);
  std::optional<std::uint32_t> opt_u32(std::string_view key);
  std::int64_t i64(std::string_view key);
  std::optional<std::int64_t> opt_i64(std::string_view key);
  double f64(std::string_view key);
  std::optional<double> opt_f64(std::string_view key);
  bool boolean(std::string_view key);
  std::optional<bool> opt_bool(std::string_view key);
  std::vector<std::uint8_t> bytes(std::string_view key);
  std::optional<std::vector<std::uint8_t>> opt_bytes(std::string_view key);
  std::vector<std::string> text_list(std::string_view key);
  std::optional<std::vector<std::string>> opt_text_list(std::string_view key);
  // JSON value: null is a value; absent is an error.
  json value(std::string_view key);
  std::optional<json> opt_value(std::string_view key);
  Fields record(std::string_view key);
  std::vector<Fields> records(std::string_view key);
  // The first of two optional keys that is present and not null (e.g. "data" or "payload").
  std::optional<json> either(std::string_view first, std::string_view second);

 private:
  const json* find(std::string_view key);
  App& app_;
  std::string command_;
  json args_;
  std::string window_;
  bool bytes_payload_;
};

enum class Kind { window_thread, async_task };

using Handler = std::function<Result<json>(Call&)>;

struct CommandDef {
  std::string name;
  Kind kind;
  Handler handler;
};

using Reply = std::function<void(Result<json>)>;

class Dispatcher {
 public:
  explicit Dispatcher(App& app) : app_(app) {}

  void add(CommandDef def);
  void add(std::span<const CommandDef> defs);
  bool has(std::string_view name) const;
  std::vector<std::string> names() const;
  std::optional<Kind> kind(std::string_view name) const;

  // Must be called on the window thread. Answers false (and does not reply)
  // when the name is no command. Window-thread bodies have run and replied
  // before it returns; async bodies reply later from a worker.
  bool invoke(const std::string& name, json args, std::string window, Reply reply, bool bytes_payload = false);

  // invoke(), answering "Command {name} not found" itself for unknown names.
  void dispatch(const std::string& name, json args, std::string window, Reply reply, bool bytes_payload = false);

  static std::string not_found(std::string_view name);

 private:
  Result<json> run_body(const CommandDef& def, Call& call);
  App& app_;
  std::unordered_map<std::string, CommandDef> table_;
};

// Describes a JSON value for error texts, e.g. `string "abc"`, `integer 5`, `null`.
std::string describe_json(const json& v);

}  // namespace kivo
