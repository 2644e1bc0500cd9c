#pragma once
// The command dispatcher: selects a command by its exact name, reads its
// arguments by key with typed readers, runs the body on the window thread, on
// the async runtime, or on the window thread with an answer that comes later,
// and answers the caller exactly once.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json_limits.hpp"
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

// The kinds of value a command argument can hold, as the readers read them.
// `null` describes only a reply or an event payload: the JSON null.
enum class ArgType { text, i32, u32, i64, f64, boolean, bytes, text_list, value, record, list, null };
std::string_view arg_type_name(ArgType);

// One argument of a command's table row (or one field of a record argument):
// its key, its type and whether it must be present. The row's list is
// checked before the body runs, and the body may read only what it lists.
struct ArgSpec {
  std::string key;
  ArgType type;
  bool required = true;
  // The same argument under a second key (the snake_case form of a field, or
  // `payload` for a single value). Both keys at once is the argument error
  // "duplicate field"; the body reads the argument by `key` alone.
  std::string alias{};
  // The fields of a record, or of each record of a list.
  std::vector<ArgSpec> fields{};
  // The most the argument may hold, checked before the body runs; 0: no cap
  // of its own. A text counts its bytes, bytes their number, and any other
  // value what it takes in memory (json_built_size); a value kept as text
  // its text's bytes.
  std::size_t max = 0;
  // Bounds checked with the type (none when unset or empty): a number's least
  // and greatest value, the only texts a text may be, a list's most items,
  // and the most bytes of each text of a text list.
  std::optional<double> least{}, most{};
  std::vector<std::string> choices{};
  std::size_t max_items = 0;
  std::size_t item_max = 0;
  // Other forms the same argument may take (a text list where a text may
  // be, say); the value fits when it fits this form or one of them.
  std::vector<ArgSpec> either{};
  // A JSON value (type `value`) that the body reads as its JSON text
  // (Call::json_text): a message's parse checks it but builds nothing of it,
  // so a large list costs its text once, not a tree many times its size.
  // A text or bytes argument (or such a field of a record argument) kept so
  // is read by its usual reader straight from the message's text: the one
  // string or buffer it holds is made there, and nothing else of it.
  bool as_text = false;
  // A kept text held to what its value would take once built, as if it were
  // built: its cap counts that (not its bytes), and the message is refused
  // for it as a message that builds it would be. For a value the body only
  // stores or relays, whose door stays the one a built value has.
  bool bounded_as_built = false;
};
using ArgList = std::vector<ArgSpec>;

// The arguments a call holds as JSON text (ArgSpec::as_text): each key (or
// alias, as the message named it) with its text, checked JSON, which `keep`
// holds alive (when set; else `owned`).
struct ArgTexts {
  std::shared_ptr<const void> keep;
  std::vector<std::pair<std::string, std::string_view>> items;
  std::shared_ptr<std::deque<std::string>> owned;

  bool empty() const { return items.empty(); }
  const std::string_view* find(std::string_view key) const;
  // Copies of the texts, for a caller whose text does not outlive the call.
  void own();
  void add_owned(std::string key, std::string text);
};

// The type of a reply or of an event's payload, in the words of ArgSpec.
struct TypeSpec {
  ArgType type = ArgType::value;
  bool nullable = false;
  std::vector<ArgSpec> fields{};
};

// Reads the fields of one record argument. Errors name the argument's key.
// A record may also come as an array of its field values in field order.
// With the fields its row lists, a read of a field the row does not list is a
// fault of the table, and a field's alias is read with it.
class Fields {
 public:
  Fields(const json& value, std::string key, std::string command, const ArgList* declared = nullptr);
  // A record whose kept fields (ArgSpec::as_text) lie in `texts`, each under `named` + "." + its
  // name as the message wrote it.
  Fields(const json& value, std::string key, std::string command, const ArgList* declared, const ArgTexts* texts,
         std::string named);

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
  std::vector<std::string> text_list(std::string_view field);
  std::optional<std::vector<std::string>> opt_text_list(std::string_view field);
  Fields record(std::string_view field);
  std::vector<Fields> records(std::string_view field);
  std::vector<std::uint8_t> bytes(std::string_view field);
  std::optional<std::vector<std::uint8_t>> opt_bytes(std::string_view field);

  const json& raw() const { return value_; }

 private:
  const json* find(std::string_view field, ArgType type, bool required);
  [[noreturn]] void missing(std::string_view field);
  const std::string_view* kept(std::string_view field, ArgType type, bool required);
  const json& value_;
  std::string key_, command_;
  const ArgList* declared_;
  std::size_t pos_ = 0;
  const ArgTexts* texts_ = nullptr;
  std::string named_;
};

// One command call as the body sees it.
class Call {
 public:
  Call(App& app, std::string command, json args, std::string window, bool bytes_payload = false,
       const ArgList* declared = nullptr, ArgTexts texts = {});

  App& app() { return app_; }
  const std::string& command() const { return command_; }
  const std::string& window() const { return window_; }
  const json& args() const { return args_; }
  bool bytes_payload() const { return bytes_payload_; }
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
  // The value itself, moved out of the call (the argument reads null after):
  // for a body that takes a large argument apart.
  json take_value(std::string_view key);
  std::optional<json> opt_take_value(std::string_view key);
  Fields record(std::string_view key);
  std::vector<Fields> records(std::string_view key);
  std::optional<std::vector<Fields>> opt_records(std::string_view key);
  // A value the row keeps as text: its JSON text, valid while the call lasts.
  std::string_view json_text(std::string_view key);
  std::optional<std::string_view> opt_json_text(std::string_view key);

  // The kept texts; a kept value that came as a value (from a native caller)
  // is written out as text first. For the dispatcher.
  const ArgTexts& settle_texts();

 private:
  const json* find(std::string_view key, ArgType type, bool required);
  // A kept text or bytes argument's text, or nothing when it is not kept (or not there).
  const std::string_view* kept(std::string_view key, ArgType type, bool required);
  const ArgSpec* spec_of(std::string_view key) const;
  App& app_;
  std::string command_;
  json args_;
  std::string window_;
  bool bytes_payload_;
  const ArgList* declared_;
  ArgTexts texts_;
};

using Reply = std::function<void(Result<json>)>;

// The answer of a command that replies later. Copies share one answer: the
// first call wins, later ones are ignored. When the last copy goes without an
// answer, the caller hears "channel closed". May be called from any thread.
class Responder {
 public:
  explicit Responder(Reply reply);
  void operator()(Result<json> result) const;
  bool answered() const;

 private:
  struct State {
    std::mutex mu;
    Reply reply;
    bool done = false;
    ~State();
  };
  std::shared_ptr<State> state_;
};

// window_thread: the body runs on the window thread and its result is the reply.
// async_task: the body runs on a worker of the async runtime.
// deferred: the body runs on the window thread, starts its work (a dialog, a
//   launch) and returns; the answer comes later through its Responder. No
//   thread waits meanwhile.
enum class Kind { window_thread, async_task, deferred };

using Handler = std::function<Result<json>(Call&)>;
using LaterHandler = std::function<void(Call&, Responder)>;

struct CommandDef {
  std::string name;
  Kind kind;
  Handler handler;
  // The arguments the body reads. Every row lists them (an empty list for a
  // command without arguments); the dispatcher refuses a row without one.
  std::optional<ArgList> args = std::nullopt;
  // What the reply holds, where the row says; the pages' calls are typed by it.
  std::optional<TypeSpec> reply = std::nullopt;
  // The body of a deferred command.
  LaterHandler later = nullptr;
};

// A deferred command's row.
CommandDef deferred_command(std::string name, LaterHandler body, std::optional<ArgList> args,
                            std::optional<TypeSpec> reply = std::nullopt);

class Dispatcher {
 public:
  explicit Dispatcher(App& app) : app_(app) {}

  void add(CommandDef def);
  void add(std::span<const CommandDef> defs);
  bool has(std::string_view name) const;
  std::vector<std::string> names() const;
  std::optional<Kind> kind(std::string_view name) const;
  // What a message calling `command` may build when parsed (its text is
  // `text_size` bytes): no more than the text and the caps of its structured
  // arguments, when every one of them has a cap; else the general limits.
  JsonLimits message_limits(std::string_view command, std::size_t text_size) const;

  // A call's message read: the message as a value, and the arguments that
  // `command`'s row keeps as text (ArgSpec::as_text), left out of the value
  // and checked (grammar, nesting, the message's limits for the rest).
  // `in_args`: the arguments are the message's member "args" (a page's or the
  // harness's message); else the text is the arguments object itself. The
  // texts point into `text`.
  struct ReadCall {
    json message;
    ArgTexts texts;
  };
  Result<ReadCall> read_call(std::string_view command, std::string_view text, bool in_args) const;

  // The table as data, sorted by name:
  // [{name, kind, args: [{key, type, required, alias?, fields?}], reply: {type, nullable, fields?} | null}].
  json describe() const;

  // Must be called on the window thread. Answers false (and does not reply)
  // when the name is no command. Window-thread bodies have run and replied
  // before it returns; async bodies reply later from a worker; deferred
  // bodies have run and reply whenever their work ends, from any thread.
  bool invoke(const std::string& name, json args, std::string window, Reply reply, bool bytes_payload = false,
              ArgTexts texts = {});

  // invoke(), answering "Command {name} not found" itself for unknown names.
  void dispatch(const std::string& name, json args, std::string window, Reply reply, bool bytes_payload = false,
                ArgTexts texts = {});

  static std::string not_found(std::string_view name);

 private:
  Result<json> run_body(const CommandDef& def, Call& call);
  void run_later(const CommandDef& def, Call& call, Responder responder);
  App& app_;
  std::unordered_map<std::string, CommandDef> table_;
};

// Checks `value` against `type` as the dispatcher checks a listed argument
// (the same readers, bounds and error texts; each field's error names the
// field and `command`), and answers it with only what the type declares: a
// record keeps its listed fields, a list of records each item's. A record
// must come as a map. Throws ArgError.
json checked_value(const TypeSpec& type, const json& value, std::string_view command);

// Describes a JSON value for error texts, e.g. `string "abc"`, `integer 5`, `null`.
std::string describe_json(const json& v);

// An argument list or a type as data, the form describe() prints.
json describe_args(const ArgList& args);
json describe_type(const TypeSpec& type);

}  // namespace kivo
