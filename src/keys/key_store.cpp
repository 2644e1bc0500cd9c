/*
 * Keeps the API keys and the speech session's record behind KeyStore, which uses the Secret
 * Service when it opens and a JSON file otherwise. Each App has one KeyStore, built at the first
 * key_store call, and its mutex serialises access to the backend. Moving from the file to the
 * service, and from the settings record to the store, follows one order: a key is written to its
 * new place before the old copy is removed, so a failure in between leaves it readable somewhere.
 */
#include "keys/key_store.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <array>
#include <cstdlib>

#include "core/json_limits.hpp"
#include "core/log.hpp"
#include "core/speech_services.hpp"
#include "platform/atomic_file.hpp"
#include "platform/confine.hpp"
#include "settings/records.hpp"

namespace kivo::keys {
namespace fs = std::filesystem;

namespace {

// The AI service's key and one per speech service.
const std::vector<std::string_view>& names() {
  static const std::vector<std::string_view> all = [] {
    std::vector<std::string_view> out{kAi};
    for (const auto& service : speech_services()) out.push_back(service.id);
    return out;
  }();
  return all;
}

// Everything the store holds: the keys and the speech session's record.
const std::vector<std::string_view>& stored_names() {
  // Kept apart from names() because the session record is not a key: get, set and clear accept it,
  // while is_key_name and status leave it out.
  static const std::vector<std::string_view> all = [] {
    auto out = names();
    out.push_back(kSttCache);
    return out;
  }();
  return all;
}

bool is_stored_name(std::string_view name) {
  for (auto n : stored_names())
    if (n == name) return true;
  return false;
}

constexpr const char* kTag = "[Keys]";

// The file backend. It caches no keys: each call reads the file again, and a change rewrites it
// whole. It takes no lock of its own and relies on KeyStore to let one call in at a time.
class KeyFile final : public Store {
 public:
  explicit KeyFile(fs::path folder) : folder_(std::move(folder)), path_(key_file_path(folder_)) {}

  Result<std::optional<std::string>> read(std::string_view name) override {
    auto all = load();
    if (!all) return fail(all.error());
    auto it = all->find(std::string(name));
    // A missing key is a success with an empty optional; failure is kept for a file that cannot be
    // read.
    if (it == all->end()) return std::optional<std::string>{};
    return std::optional<std::string>(it->second);
  }

  Result<void> write(std::string_view name, std::string_view value) override {
    auto all = load_for_change();
    if (!all) return fail(all.error());
    (*all)[std::string(name)] = std::string(value);
    return save(*all);
  }

  Result<void> erase(std::string_view name) override {
    auto all = load_for_change();
    if (!all) return fail(all.error());
    // Nothing was removed, so an intact file need not be rewritten. After a damaged one was met
    // the save still runs.
    if (all->erase(std::string(name)) == 0 && !damaged_) return {};
    return save(*all);
  }

 private:
  using Keys = std::map<std::string, std::string>;

  // A link is never followed, for reading or writing: the keys stay in a file of the store's own.
  bool is_link() const {
    struct stat st{};
    // lstat looks at the link itself, where stat would report the file behind it.
    return ::lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }
  std::string link_refusal() const {
    return "The key file " + path_.string() + " is a symbolic link, which the key store does not follow; remove it to store keys again";
  }

  Result<std::string> read_text() {
    if (is_link()) return fail(link_refusal());
    // The check above gives the clear message, but a link could appear between it and the open, so
    // the open is told not to follow one either. On failure the link test is repeated to pick the
    // right message.
    auto file = platform::open_regular_file(path_, /*no_follow=*/true);
    if (!file) return fail(is_link() ? link_refusal() : "The key file " + path_.string() + " cannot be read: " + file.error());
    // A handful of keys: a file past this is not one we wrote.
    constexpr std::uint64_t cap = 1 << 20;
    std::string text;
    char buf[1 << 14];
    for (;;) {
      ssize_t n = ::read(file->fd.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail("The key file " + path_.string() + " cannot be read: " + std::strerror(errno));
      if (n == 0) return text;
      // Tested before appending, so text never grows past the cap: 64 full reads of 16384 bytes
      // make exactly 1 MiB and pass, and one byte more fails.
      if (text.size() + static_cast<std::size_t>(n) > cap)
        return fail("The key file " + path_.string() + " cannot be read: it is larger than 1 MiB");
      text.append(buf, static_cast<std::size_t>(n));
    }
  }

  Result<Keys> load() {
    Keys keys;
    struct stat st{};
    // No file yet means an empty store. A link with no target is still found by lstat, so it goes
    // on to read_text and is refused there.
    if (::lstat(path_.c_str(), &st) != 0) return keys;
    auto text = read_text();
    if (!text) return fail(text.error());
    auto value = parse_json_bounded(*text);
    if (!value || !value->is_object())
      return fail("The key file " + path_.string() + " is damaged: " + (value ? "not a JSON object" : value.error()));
    // Entries with an unknown name or a value that is not text are skipped, and so are gone from
    // the file after the next save.
    for (auto& [k, v] : value->items())
      if (v.is_string() && is_stored_name(k)) keys[k] = v.get<std::string>();
    return keys;
  }

  // A damaged file is set aside (keys.json.damaged) so that a new key can be
  // stored without destroying what it held.
  Result<Keys> load_for_change() {
    // Cleared at each change, so the flag speaks only of the load made for this one.
    damaged_ = false;
    // Tested before load, whose failure would otherwise have the link renamed as a damaged file.
    if (is_link()) return fail(link_refusal());
    auto keys = load();
    if (keys) return std::move(*keys);
    log::warn("keys", "{} {}; keeping it as {}.damaged", kTag, keys.error(), path_.filename().string());
    std::error_code ec;
    fs::rename(path_, fs::path(path_.string() + ".damaged"), ec);
    damaged_ = true;
    return Keys{};
  }

  Result<void> save(const Keys& keys) {
    std::error_code ec;
    fs::create_directories(folder_, ec);
    // The folder is the owner's alone, as the file is.
    struct stat st{};
    // Only the owner's bits are kept, and only when others have some: 0755 becomes 0700, while
    // 0500 is left alone.
    if (::stat(folder_.c_str(), &st) == 0 && (st.st_mode & 077) != 0) ::chmod(folder_.c_str(), st.st_mode & 0700);
    // An empty store has no file at all. Removing one that is already absent is not an error.
    if (keys.empty()) {
      fs::remove(path_, ec);
      if (ec) return fail("The key file " + path_.string() + " cannot be removed: " + ec.message());
      return {};
    }
    json doc = json::object();
    for (auto& [k, v] : keys) doc[k] = v;
    if (auto r = platform::write_file_atomic(path_, json_text(doc), 0600); !r)
      return fail("The key file " + path_.string() + " cannot be written: " + r.error());
    return {};
  }

  fs::path folder_;
  fs::path path_;
  bool damaged_ = false;
};

// The per-application holder. Its mutex guards the making and replacing of the store; KeyStore has
// its own for the reads and writes.
struct Slot {
  std::mutex mu;
  std::unique_ptr<KeyStore> store;
};

std::shared_ptr<Slot> slot_of(App& app) { return app.ensure_state<Slot>(); }

}  // namespace

std::span<const std::string_view> key_names() { return names(); }

bool is_key_name(std::string_view name) {
  for (auto n : names())
    if (n == name) return true;
  return false;
}

// The answer is the end of a sentence that set begins with "it". A tab passes, a newline (0x0a)
// does not. The bytes are read as unsigned because a UTF-8 byte such as 0xc3 would be negative in
// a signed char and be taken for a control character.
std::optional<std::string> header_problem(std::string_view value) {
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return "holds a control character, which an HTTP header cannot carry";
  return std::nullopt;
}

std::string_view backend_name(Backend b) { return b == Backend::secret_service ? "the Secret Service" : "the key file"; }

fs::path key_file_path(const fs::path& folder) { return folder / "keys.json"; }

std::unique_ptr<Store> open_key_file(const fs::path& folder) { return std::make_unique<KeyFile>(folder); }

KeyStore::KeyStore(Options options) : options_(std::move(options)) {
  // The backend is chosen once, here. A null from open_secret_service leads to the file below, so
  // store_ is set either way.
  if (options_.try_secret_service) store_ = open_secret_service();
  if (store_) {
    backend_ = Backend::secret_service;
    move_file_keys_in();
  } else {
    store_ = open_key_file(options_.folder);
    backend_ = Backend::file;
  }
  log::info("keys", "{} keys are kept in {}", kTag, backend_name(backend_));
}

// Keys a run without the Secret Service left in keys.json go into it, so
// that the operator finds them whichever store a start chose.
void KeyStore::move_file_keys_in() {
  std::error_code ec;
  if (!fs::exists(key_file_path(options_.folder), ec)) return;
  auto file = open_key_file(options_.folder);
  // The file is emptied only if no name failed, so after a partial move the keys are still there
  // for the next start to try again.
  bool all_moved = true;
  for (auto name : stored_names()) {
    auto from_file = file->read(name);
    if (!from_file) {
      all_moved = false;
      break;
    }
    if (!*from_file) continue;
    auto here = store_->read(name);
    // A key the service already holds wins, and the file's copy is then dropped without being
    // written. A service that cannot be read counts as a failure, not as having no key.
    if (here && !*here && !store_->write(name, **from_file)) all_moved = false;
    if (!here) all_moved = false;
  }
  if (!all_moved) return;
  // Erasing the last remaining key makes save remove the file itself.
  for (auto name : stored_names()) (void)file->erase(name);
  log::info("keys", "{} moved the keys of the key file into the Secret Service", kTag);
}

Result<std::optional<std::string>> KeyStore::get(std::string_view name) {
  if (!is_stored_name(name)) return fail("There is no key named \"" + std::string(name) + "\"");
  std::lock_guard lk(mu_);
  return store_->read(name);
}

// The checks come before the lock as they touch no shared state. The value is stored as given,
// outer spaces included, so trimming is up to the caller. The speech session's record passes
// through the same checks as a key. Only the length is logged.
Result<void> KeyStore::set(std::string_view name, std::string_view value) {
  if (!is_stored_name(name)) return fail("There is no key named \"" + std::string(name) + "\"");
  if (value.find_first_not_of(" \t\r\n") == std::string_view::npos) return fail("An empty key cannot be stored: clear the key instead");
  if (value.size() > kMaxKeyLength) return fail("The key is longer than " + std::to_string(kMaxKeyLength) + " characters");
  if (auto why = header_problem(value)) return fail("The key cannot be stored: it " + *why);
  std::lock_guard lk(mu_);
  if (auto r = store_->write(name, value); !r) return r;
  log::info("keys", "{} stored the {} key (length {}) in {}", kTag, name, value.size(), backend_name(backend_));
  return {};
}

Result<void> KeyStore::clear(std::string_view name) {
  if (!is_stored_name(name)) return fail("There is no key named \"" + std::string(name) + "\"");
  std::lock_guard lk(mu_);
  if (auto r = store_->erase(name); !r) return r;
  log::info("keys", "{} cleared the {} key", kTag, name);
  return {};
}

// One lock covers the whole loop, so no set or clear falls between two names. A single failed read
// fails the whole answer, so an unreadable key is not shown as absent.
Result<std::map<std::string, KeyStatus>> KeyStore::status() {
  std::lock_guard lk(mu_);
  std::map<std::string, KeyStatus> out;
  for (auto name : names()) {
    auto v = store_->read(name);
    if (!v) return fail(v.error());
    out[std::string(name)] = *v ? KeyStatus{true, (*v)->size()} : KeyStatus{};
  }
  return out;
}

// Built on first use under the slot's lock, so two threads asking at once get the same store.
// KIVO_KEY_STORE set to exactly "file" skips the Secret Service; any other value leaves it to be
// tried.
KeyStore& key_store(App& app) {
  auto slot = slot_of(app);
  std::lock_guard lk(slot->mu);
  if (!slot->store) {
    KeyStore::Options options{app.paths().app_data, true};
    if (const char* v = std::getenv("KIVO_KEY_STORE"); v && std::string_view(v) == "file") options.try_secret_service = false;
    slot->store = std::make_unique<KeyStore>(std::move(options));
  }
  return *slot->store;
}

// Replaces the store outright, which destroys the earlier one: a reference taken from key_store
// before this call must not be used after it.
void use_key_store(App& app, KeyStore::Options options) {
  auto slot = slot_of(app);
  std::lock_guard lk(slot->mu);
  slot->store = std::make_unique<KeyStore>(std::move(options));
}

// Keeps two cases apart: a store that fails gives its own error, and a key that is not set gives
// the caller's wording.
Result<std::string> require_key(App& app, std::string_view name, std::string_view missing) {
  auto v = key_store(app).get(name);
  if (!v) return fail(v.error());
  if (!*v) return fail(std::string(missing));
  return std::move(**v);
}

namespace {

// Takes the key fields out of an "app_general" record into the store. A
// field holding a key is blanked once its key is stored; `replace` says
// whether it replaces a key the store already holds. Answers how many keys
// went into the store and whether the record changed.
Result<std::pair<int, bool>> take_keys_out(App& app, json& record, bool replace) {
  auto engine = settings::text_field(record, "sttEngine");
  // The record has one speech key field for whichever engine is chosen, so the engine decides the
  // name: "assemblyai" files it under that service, and anything else, a missing engine included,
  // under Deepgram.
  const std::string_view speech = engine && *engine == "assemblyai" ? kAssemblyAi : kDeepgram;
  const std::pair<std::string_view, std::string_view> fields[] = {{"aiApiKey", kAi}, {"sttApiKey", speech}};
  int moved = 0;
  bool blanked = false;
  for (auto [field, name] : fields) {
    auto held_field = record.find(std::string(field));
    if (held_field != record.end() && !held_field->is_string() && !held_field->is_null()) {
      // A key field that is no text could still carry a key inside: a save with one is refused,
      // and a stored one is emptied.
      if (replace) return fail(std::string("the field ") + std::string(field) + " must be text");
      record[std::string(field)] = "";
      blanked = true;
      continue;
    }
    auto value = settings::text_field(record, field);
    // An empty field says nothing about the key, so saving settings with a blank one does not
    // clear what the store holds.
    if (!value || value->empty()) continue;
    auto& store = key_store(app);
    bool store_it = replace;
    if (!replace) {
      auto held = store.get(name);
      if (!held) return fail(held.error());
      // While moving old settings the store's key wins; the field is blanked below all the same.
      store_it = !*held;
    }
    if (store_it) {
      // Keys were stored untrimmed in the record; surrounding space is no part of a key.
      std::string_view v = *value;
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t' || v.front() == '\n' || v.front() == '\r')) v.remove_prefix(1);
      while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\n' || v.back() == '\r')) v.remove_suffix(1);
      // A field of nothing but spaces is blanked without a call to set, which would refuse it and
      // fail the whole record. A value such as " abc" is stored as "abc".
      if (!v.empty()) {
        if (auto r = store.set(name, v); !r) return fail(r.error());
        ++moved;
      }
    }
    // Reached only once the store has taken the key or needs none, so a failed set leaves the key
    // in the record.
    record[std::string(field)] = "";
    blanked = true;
  }
  return std::pair{moved, blanked};
}

}  // namespace

Result<int> move_settings_keys(App& app) {
  auto record = settings::read_record(app, "app_general");
  if (!record || !record->is_object()) return 0;
  auto taken = take_keys_out(app, *record, /*replace=*/false);
  // If the second key fails after the first was stored, the record stays unwritten; the next run
  // finds the first one held and only blanks its field.
  if (!taken) return fail(taken.error());
  auto [moved, blanked] = *taken;
  // Tested on blanked, not on moved: a key the store already held counts as 0 moved, yet its field
  // must still be emptied on disk.
  if (blanked) {
    if (auto r = settings::write_record(app, "app_general", *record); !r) return fail(r.error());
    log::info("keys", "{} moved {} key(s) out of the settings record", kTag, moved);
  }
  return moved;
}

void keep_keys_out_of_settings(App& app) {
  settings::set_record_filter(app, "app_general", [](App& a, json& record) -> Result<bool> {
    // A key written with the record is the newest one the operator gave.
    auto taken = take_keys_out(a, record, /*replace=*/true);
    if (!taken) return fail("The settings were not saved: the API key in them could not be stored: " + taken.error());
    if (taken->second) log::info("keys", "{} took {} key(s) out of the settings record as it was saved", kTag, taken->first);
    // Tells the settings code whether the record was changed; a failure is returned above with a
    // message for the operator.
    return taken->second;
  });
}

}  // namespace kivo::keys
