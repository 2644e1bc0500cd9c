// The keys in the desktop's Secret Service (libsecret), in its default
// collection. Nothing here may ask for a prompt: without a display a prompt
// fails, and with one it would stop the program at start. So the store is
// used only when the default collection is unlocked, searches never unlock,
// and items go into that one collection.
#include <libsecret/secret.h>

#include "core/log.hpp"
#include "core/speech_services.hpp"
#include "keys/key_store.hpp"

namespace kivo::keys {
namespace {

// One schema serves both writing and searching, so what write stores, search finds again. With no
// flags set, libsecret matches the schema's own name along with the "name" attribute, which keeps
// other programs' items out. The entry with a null name ends the attribute list.
const SecretSchema* schema() {
  static const SecretSchema s = {
      "com.kivo.kivodex.Key",
      SECRET_SCHEMA_NONE,
      {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  return &s;
}

// Copies the message before g_clear_error frees it. The clearing also sets the caller's pointer
// back to null, as libsecret expects of a GError that is passed in again. A null error gives the
// fallback.
std::string take_error(GError*& e, std::string_view fallback) {
  std::string m = e && e->message ? e->message : std::string(fallback);
  g_clear_error(&e);
  return m;
}

struct Attributes {
  explicit Attributes(std::string_view name) : table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)) {
    // The table frees its keys and values with g_free, so both must be heap copies. g_strndup
    // takes the length because a string_view need not end in a zero byte.
    g_hash_table_insert(table, g_strdup("name"), g_strndup(name.data(), name.size()));
  }
  ~Attributes() { g_hash_table_unref(table); }
  GHashTable* table;
};

std::string label_of(std::string_view name) {
  if (name == kAi) return "Kivodex AI service key";
  if (const auto* service = speech_service(name)) return std::string(service->key_label);
  return "Kivodex key " + std::string(name);
}

// Takes over the caller's references to the service and the collection, and gives them up when
// destroyed.
class SecretServiceStore final : public Store {
 public:
  SecretServiceStore(SecretService* service, SecretCollection* collection) : service_(service), collection_(collection) {}
  ~SecretServiceStore() override {
    g_object_unref(collection_);
    g_object_unref(service_);
  }

  Result<std::optional<std::string>> read(std::string_view name) override {
    auto items = search(name);
    if (!items) return fail(items.error());
    std::optional<std::string> out;
    // The first item that yields text wins. An item whose secret was not loaded or is not text is
    // passed over, and no match at all gives an empty optional, not an error.
    for (GList* l = *items; l; l = l->next) {
      auto* item = SECRET_ITEM(l->data);
      SecretValue* value = secret_item_get_secret(item);
      if (!value) continue;
      const gchar* text = secret_value_get_text(value);
      // The text belongs to the secret value, so it is copied before the unref below.
      if (text) out = std::string(text);
      secret_value_unref(value);
      if (out) break;
    }
    g_list_free_full(*items, g_object_unref);
    return out;
  }

  Result<void> write(std::string_view name, std::string_view value) override {
    Attributes attrs(name);
    SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
    GError* e = nullptr;
    // REPLACE overwrites the item with the same attributes: setting "ai" twice leaves one item,
    // holding the second value. The label is for display and plays no part in finding the item.
    SecretItem* item = secret_item_create_sync(collection_, schema(), attrs.table, label_of(name).c_str(), secret,
                                               SECRET_ITEM_CREATE_REPLACE, nullptr, &e);
    secret_value_unref(secret);
    if (!item) return fail("The Secret Service did not store the key: " + take_error(e, "no reason given"));
    g_object_unref(item);
    return {};
  }

  Result<void> erase(std::string_view name) override {
    auto items = search(name);
    if (!items) return fail(items.error());
    std::optional<std::string> problem;
    // A failed removal does not stop the loop, so the remaining matches still go. The last failure
    // is the one reported, and finding nothing to remove counts as success.
    for (GList* l = *items; l; l = l->next) {
      GError* e = nullptr;
      if (!secret_item_delete_sync(SECRET_ITEM(l->data), nullptr, &e))
        problem = "The Secret Service did not remove the key: " + take_error(e, "no reason given");
    }
    g_list_free_full(*items, g_object_unref);
    if (problem) return fail(*problem);
    return {};
  }

 private:
  // On success the caller owns the list and must free it together with its items. A null list is
  // the normal empty result, so the error and not the pointer tells failure. Secrets are loaded
  // along with the search because read takes them straight from the items.
  Result<GList*> search(std::string_view name) {
    Attributes attrs(name);
    GError* e = nullptr;
    GList* items = secret_collection_search_sync(collection_, schema(), attrs.table, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                                 nullptr, &e);
    if (e) {
      g_list_free_full(items, g_object_unref);
      return fail("The Secret Service did not answer: " + take_error(e, "no reason given"));
    }
    return items;
  }

  SecretService* service_;
  SecretCollection* collection_;
};

}  // namespace

std::unique_ptr<Store> open_secret_service() {
  GError* e = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &e);
  if (!service) {
    log::info("keys", "[Keys] no Secret Service: {}", take_error(e, "no session bus"));
    return nullptr;
  }
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &e);
  // A null collection without an error means that no collection has the default alias, hence the
  // check of e before its message is added.
  if (!collection) {
    log::info("keys", "[Keys] the Secret Service has no default collection{}", e ? ": " + take_error(e, "") : std::string());
    g_object_unref(service);
    return nullptr;
  }
  if (secret_collection_get_locked(collection)) {
    log::info("keys", "[Keys] the Secret Service's default collection is locked");
    g_object_unref(collection);
    g_object_unref(service);
    return nullptr;
  }
  return std::make_unique<SecretServiceStore>(service, collection);
}

}  // namespace kivo::keys
