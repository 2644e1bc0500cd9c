#pragma once
// The key store: the operator's API keys for the AI and speech services. They
// live in the desktop's Secret Service when its default collection is
// unlocked and answers without a prompt, otherwise in keys.json in the app
// data folder (0600, the folder 0700, written atomically). Keys never go into
// the settings record, the page database, a session package or a log; pages
// learn only whether a key is set and how long it is.
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "core/result.hpp"

namespace kivo::keys {

// The names a key is stored under: the AI service's key and one per speech service.
inline constexpr std::string_view kAi = "ai";
inline constexpr std::string_view kAssemblyAi = "assemblyai";
inline constexpr std::string_view kDeepgram = "deepgram";
std::span<const std::string_view> key_names();
bool is_key_name(std::string_view name);
// Besides the keys the store keeps one record of the speech session: the
// provider and model of the last cloud connection that worked (JSON text).
// It is no key: the pages cannot set or clear it through the key commands.
inline constexpr std::string_view kSttCache = "stt_cache";

// Keys longer than this are refused (no service hands out such keys).
inline constexpr std::size_t kMaxKeyLength = 4096;

// Empty when `value` can be sent as an HTTP header value; else why not.
std::optional<std::string> header_problem(std::string_view value);

enum class Backend { secret_service, file };
std::string_view backend_name(Backend);

struct KeyStatus {
  bool present = false;
  std::size_t length = 0;
};

// One place keys are kept. Implementations need not be thread-safe: the
// KeyStore serialises every call.
class Store {
 public:
  virtual ~Store() = default;
  virtual Result<std::optional<std::string>> read(std::string_view name) = 0;
  virtual Result<void> write(std::string_view name, std::string_view value) = 0;
  virtual Result<void> erase(std::string_view name) = 0;
};

// The Secret Service's default collection, when it is unlocked and reachable
// without a prompt; nullptr otherwise.
std::unique_ptr<Store> open_secret_service();
// keys.json in `folder`.
std::unique_ptr<Store> open_key_file(const std::filesystem::path& folder);
std::filesystem::path key_file_path(const std::filesystem::path& folder);

class KeyStore {
 public:
  struct Options {
    std::filesystem::path folder;  // where keys.json lives: the app data folder
    bool try_secret_service = true;
  };
  explicit KeyStore(Options options);

  Backend backend() const { return backend_; }
  Result<std::optional<std::string>> get(std::string_view name);
  Result<void> set(std::string_view name, std::string_view value);
  Result<void> clear(std::string_view name);
  // Every name of key_names(), present or not.
  Result<std::map<std::string, KeyStatus>> status();

 private:
  void move_file_keys_in();
  std::mutex mu_;
  Options options_;
  Backend backend_ = Backend::file;
  std::unique_ptr<Store> store_;
};

// The program's key store, opened on first use. The environment variable
// KIVO_KEY_STORE=file keeps it off the desktop's Secret Service (tests).
KeyStore& key_store(App& app);
// Opens the program's key store with these options (tests; before first use).
void use_key_store(App& app, KeyStore::Options options);

// The stored key of `name`, or the error `missing` when none is stored.
Result<std::string> require_key(App& app, std::string_view name, std::string_view missing);

// Keys an earlier version kept in the settings record "app_general"
// ("aiApiKey", "sttApiKey") move into the store, unless the store already
// holds a key of that name, and are blanked in the record. The speech key
// goes under the name of the record's speech engine. Runs at every start;
// answers how many keys were moved.
Result<int> move_settings_keys(App& app);

// From then on a record "app_general" that settings_set is given has its key
// fields taken out the same way before it is stored (a key given there
// replaces the stored one), so that no key reaches the settings table.
void keep_keys_out_of_settings(App& app);

}  // namespace kivo::keys
