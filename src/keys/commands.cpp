#include "keys/commands.hpp"

#include "core/log.hpp"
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

Result<json> keys_set(Call& c) {
  std::string name = c.text("name");
  std::string value = c.text("value");
  if (auto r = keys::key_store(c.app()).set(name, value); !r) return fail(r.error());
  return json(nullptr);
}

Result<json> keys_clear(Call& c) {
  std::string name = c.text("name");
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

}  // namespace

std::vector<CommandDef> keys_commands() {
  return {
      {"keys_status", Kind::async_task, keys_status, ArgList{}},
      {"keys_set", Kind::async_task, keys_set, ArgList{{"name", A::text}, {"value", A::text}}},
      {"keys_clear", Kind::async_task, keys_clear, ArgList{{"name", A::text}}},
      {"kivo_deepgram_key", Kind::async_task, kivo_deepgram_key, ArgList{}},
  };
}

}  // namespace kivo
