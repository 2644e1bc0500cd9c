#include "keys/commands.hpp"

#include "core/json_limits.hpp"
#include "core/log.hpp"
#include "core/speech_services.hpp"
#include "keys/key_store.hpp"

namespace kivo {
namespace {

using A = ArgType;

// {name: {present, length}} for every key name; never a key itself.
Result<json> keys_status(Call& c) {
  auto all = keys::key_store(c.app()).status();
  if (!all) return fail(all.error());
  json out = json::object();
  for (auto& [name, s] : *all) out[name] = {{"length", s.length}, {"present", s.present}};
  return out;
}

Result<void> key_name_check(const std::string& name) {
  if (!keys::is_key_name(name)) return fail("There is no key named \"" + name + "\"");
  return {};
}

Result<json> keys_set(Call& c) {
  std::string name = c.text("name");
  std::string value = c.text("value");
  if (auto r = key_name_check(name); !r) return fail(r.error());
  if (auto r = keys::key_store(c.app()).set(name, value); !r) return fail(r.error());
  return json(nullptr);
}

Result<json> keys_clear(Call& c) {
  std::string name = c.text("name");
  if (auto r = key_name_check(name); !r) return fail(r.error());
  if (auto r = keys::key_store(c.app()).clear(name); !r) return fail(r.error());
  return json(nullptr);
}

// The Deepgram provider authenticates with the key itself (as a socket
// subprotocol), so it asks for it at each connect and keeps it in memory
// only. Null when none is stored: the provider then reports the missing key.
Result<json> kivo_deepgram_key(Call& c) {
  auto key = keys::key_store(c.app()).get(keys::kDeepgram);
  if (!key) return fail(key.error());
  if (!*key) return json(nullptr);
  log::info("keys", "[Keys] handed the Deepgram key (length {}) to the speech provider", (*key)->size());
  return json(std::move(**key));
}

constexpr std::size_t kMaxModelLength = 200;

bool is_cloud_speech(std::string_view provider) { return speech_service(provider) != nullptr; }

// The speech session's last working cloud connection: {provider, model, key}
// with the key as the store holds it for that provider ({present, length});
// null when none is recorded or the record cannot be read.
Result<json> kivo_stt_cache_get(Call& c) {
  auto& store = keys::key_store(c.app());
  auto text = store.get(keys::kSttCache);
  if (!text) return fail(text.error());
  if (!*text) return json(nullptr);
  // The key file can be edited by hand: its text is read like any text from outside.
  auto parsed = parse_json_bounded(**text);
  json record = parsed ? std::move(*parsed) : json();
  if (!record.is_object() || !record["provider"].is_string() || !record["model"].is_string() ||
      !is_cloud_speech(record["provider"].get<std::string>()))
    return json(nullptr);
  const std::string provider = record["provider"].get<std::string>();
  auto key = store.get(provider);
  if (!key) return fail(key.error());
  json status = *key ? json{{"length", (*key)->size()}, {"present", true}} : json{{"length", 0}, {"present", false}};
  return json{{"key", std::move(status)}, {"model", record["model"]}, {"provider", provider}};
}

// Records the provider and model of a connection that worked. With `key` (the
// entry an earlier version kept in page storage) the key goes into the store
// under the provider's name unless a key is stored there already.
Result<json> kivo_stt_cache_set(Call& c) {
  const std::string provider = c.text("provider");
  const std::string model = c.opt_text("model").value_or("");
  if (!is_cloud_speech(provider)) return fail("There is no cloud speech provider named \"" + provider + "\"");
  if (model.size() > kMaxModelLength) return fail("The speech model name is longer than 200 characters");
  auto& store = keys::key_store(c.app());
  if (auto key = c.opt_text("key"); key && key->find_first_not_of(" \t\r\n") != std::string::npos) {
    auto held = store.get(provider);
    if (!held) return fail(held.error());
    if (!*held)
      if (auto r = store.set(provider, *key); !r) return fail(r.error());
  }
  if (auto r = store.set(keys::kSttCache, json{{"model", model}, {"provider", provider}}.dump()); !r) return fail(r.error());
  return json(nullptr);
}

// What the pages learn of a stored key.
ArgList key_status_fields() { return {{"present", A::boolean}, {"length", A::i64}}; }

}  // namespace

std::vector<CommandDef> keys_commands() {
  const TypeSpec none{A::null};
  ArgList statuses;
  for (auto name : keys::key_names()) statuses.push_back({std::string(name), A::record, true, "", key_status_fields()});
  return {
      {"keys_status", Kind::async_task, keys_status, ArgList{}, TypeSpec{A::record, false, std::move(statuses)}},
      {"keys_set", Kind::async_task, keys_set, ArgList{{"name", A::text}, {"value", A::text}}, none},
      {"keys_clear", Kind::async_task, keys_clear, ArgList{{"name", A::text}}, none},
      {"kivo_deepgram_key", Kind::async_task, kivo_deepgram_key, ArgList{}, TypeSpec{A::text, true}},
      {"kivo_stt_cache_get", Kind::async_task, kivo_stt_cache_get, ArgList{},
       TypeSpec{A::record,
                true,
                {{"provider", A::text}, {"model", A::text}, {"key", A::record, true, "", key_status_fields()}}}},
      {"kivo_stt_cache_set", Kind::async_task, kivo_stt_cache_set,
       ArgList{{"provider", A::text}, {"model", A::text, false}, {"key", A::text, false}}, none},
  };
}

}  // namespace kivo
