// The key store: both back ends through the key commands, the key file's
// permissions, and the move of old keys out of the settings record.
//
// The SecretService tests need a session bus with an unlocked keyring; CTest
// runs them in keys.secret_service (see secret_service_session.sh), which sets
// KIVO_TEST_SECRET_SERVICE. Elsewhere they are skipped.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>

#include "core/json_limits.hpp"
#include "db/database.hpp"
#include "app/setup.hpp"
#include "keys/key_store.hpp"
#include "settings/records.hpp"
#include "settings/test_db.hpp"
#include "support/invocation.hpp"
#include "support/test_app.hpp"

using namespace kivo;
namespace fs = std::filesystem;

namespace {

unsigned mode_of(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

json status_of(std::string_view present_name = "", std::size_t length = 0) {
  json out = json::object();
  for (auto name : keys::key_names())
    out[std::string(name)] = name == present_name ? json{{"length", length}, {"present", true}} : json{{"length", 0}, {"present", false}};
  return out;
}

bool under_secret_service() {
  const char* v = std::getenv("KIVO_TEST_SECRET_SERVICE");
  return v && std::string_view(v) == "1";
}

struct KeysApp : test::CommandApp {
  explicit KeysApp(bool secret_service) { keys::use_key_store(app(), {folder(), secret_service}); }
  fs::path folder() { return app().paths().app_data; }
  fs::path file() { return keys::key_file_path(folder()); }
};

// What both back ends must do alike, through the commands the pages use.
void set_status_clear(KeysApp& t) {
  EXPECT_EQ(*t.invoke("keys_status"), status_of());
  ASSERT_TRUE(t.invoke("keys_set", {{"name", "ai"}, {"value", "sk-or-v1-0123456789"}}));
  EXPECT_EQ(*t.invoke("keys_status"), status_of("ai", 19));
  EXPECT_EQ(**keys::key_store(t.app()).get("ai"), "sk-or-v1-0123456789");
  ASSERT_TRUE(t.invoke("keys_set", {{"name", "ai"}, {"value", "sk-2"}}));  // replaces
  EXPECT_EQ(*t.invoke("keys_status"), status_of("ai", 4));

  EXPECT_EQ(*t.invoke("kivo_deepgram_key"), nullptr);
  ASSERT_TRUE(t.invoke("keys_set", {{"name", "deepgram"}, {"value", "dg-key"}}));
  EXPECT_EQ(*t.invoke("kivo_deepgram_key"), "dg-key");

  ASSERT_TRUE(t.invoke("keys_clear", {{"name", "ai"}}));
  ASSERT_TRUE(t.invoke("keys_clear", {{"name", "ai"}}));  // clearing nothing is no error
  EXPECT_EQ(*t.invoke("keys_status"), status_of("deepgram", 6));
  ASSERT_TRUE(t.invoke("keys_clear", {{"name", "deepgram"}}));
  EXPECT_EQ(*t.invoke("keys_status"), status_of());

  const std::pair<json, std::string> refused[] = {
      {{{"name", "openai"}, {"value", "x"}}, "There is no key named \"openai\""},
      {{{"name", "ai"}, {"value", "  "}}, "An empty key cannot be stored: clear the key instead"},
      {{{"name", "ai"}, {"value", "sk\nX-Injected: 1"}}, "The key cannot be stored: it holds a control character, which an HTTP header cannot carry"},
      {{{"name", "ai"}, {"value", std::string(4097, 'k')}}, "The key is longer than 4096 characters"},
  };
  for (const auto& [args, error] : refused) {
    auto r = t.invoke("keys_set", args);
    ASSERT_FALSE(r) << args["name"];
    EXPECT_EQ(r.error(), error);
  }
  EXPECT_EQ(*t.invoke("keys_status"), status_of());
}

TEST(KeyFile, SetStatusClear) {
  KeysApp t(false);
  EXPECT_EQ(keys::key_store(t.app()).backend(), keys::Backend::file);
  set_status_clear(t);
  EXPECT_FALSE(fs::exists(t.file()));  // the last key cleared takes the file with it
}

// The speech session's record of its last working connection lives in the
// store beside the keys; a page-storage entry of an earlier run moves its key in.
TEST(KeyFile, SpeechSessionRecord) {
  KeysApp t(false);
  EXPECT_EQ(*t.invoke("kivo_stt_cache_get"), nullptr);
  ASSERT_TRUE(t.invoke("keys_set", {{"name", "deepgram"}, {"value", "dg-current"}}));
  ASSERT_TRUE(t.invoke("kivo_stt_cache_set", {{"provider", "deepgram"}, {"model", "nova-2"}}));
  const json dg = {{"key", {{"length", 10}, {"present", true}}}, {"model", "nova-2"}, {"provider", "deepgram"}};
  EXPECT_EQ(*t.invoke("kivo_stt_cache_get"), dg);
  // A moved entry does not replace a stored key, and the record is no key.
  ASSERT_TRUE(t.invoke("kivo_stt_cache_set", {{"provider", "deepgram"}, {"model", "nova-3"}, {"key", "dg-old"}}));
  EXPECT_EQ(**keys::key_store(t.app()).get("deepgram"), "dg-current");
  ASSERT_TRUE(t.invoke("kivo_stt_cache_set", {{"provider", "assemblyai"}, {"model", "u3-rt-pro"}, {"key", "aai-old"}}));
  EXPECT_EQ(**keys::key_store(t.app()).get("assemblyai"), "aai-old");
  EXPECT_EQ(*t.invoke("keys_status"), (json{{"ai", {{"length", 0}, {"present", false}}},
                                             {"assemblyai", {{"length", 7}, {"present", true}}},
                                             {"deepgram", {{"length", 10}, {"present", true}}}}));
  EXPECT_EQ(read_text(t.file()).find("u3-rt-pro") != std::string::npos, true);
  // Clearing the provider's key leaves the record without a key.
  ASSERT_TRUE(t.invoke("keys_clear", {{"name", "assemblyai"}}));
  EXPECT_EQ((*t.invoke("kivo_stt_cache_get"))["key"], (json{{"length", 0}, {"present", false}}));

  const std::pair<json, std::string> refused[] = {
      {{{"provider", "whispercpp"}}, "There is no cloud speech provider named \"whispercpp\""},
      {{{"provider", "deepgram"}, {"model", std::string(201, 'm')}}, "The speech model name is longer than 200 characters"},
  };
  for (const auto& [args, error] : refused) {
    auto r = t.invoke("kivo_stt_cache_set", args);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), error);
  }
  for (const char* command : {"keys_set", "keys_clear"}) {
    auto r = t.invoke(command, {{"name", "stt_cache"}, {"value", "{}"}});
    ASSERT_FALSE(r) << command;
    EXPECT_EQ(r.error(), "There is no key named \"stt_cache\"");
  }
  // A damaged record reads as none.
  ASSERT_TRUE(keys::key_store(t.app()).set(keys::kSttCache, "{not json"));
  EXPECT_EQ(*t.invoke("kivo_stt_cache_get"), nullptr);
}

TEST(KeyFile, IsTheOwnersAloneAndAtomic) {
  KeysApp t(false);
  fs::permissions(t.folder(), fs::perms::all);
  ASSERT_TRUE(t.invoke("keys_set", {{"name", "assemblyai"}, {"value", "aai"}}));
  EXPECT_EQ(mode_of(t.file()), 0600u);
  EXPECT_EQ(mode_of(t.folder()), 0700u);
  EXPECT_EQ(json::parse(read_text(t.file())), (json{{"assemblyai", "aai"}}));
  for (auto& e : fs::directory_iterator(t.folder()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST(KeyFile, ADamagedFileIsKeptAside) {
  KeysApp t(false);
  { std::ofstream(t.file()) << "{not json"; }
  auto status = t.invoke("keys_status");
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().find("is damaged"), std::string::npos) << status.error();
  ASSERT_TRUE(t.invoke("keys_set", {{"name", "ai"}, {"value", "fresh"}}));
  EXPECT_EQ(read_text(fs::path(t.file().string() + ".damaged")), "{not json");
  EXPECT_EQ(*t.invoke("keys_status"), status_of("ai", 5));
}

TEST(KeyFile, AFifoInItsPlaceIsRefusedWithoutWaiting) {
  KeysApp t(false);
  fs::create_directories(t.folder());
  ASSERT_EQ(::mkfifo(t.file().c_str(), 0600), 0);
  auto status = std::async(std::launch::async, [&] { return t.invoke("keys_status"); });
  // A guard against a hang, not a timing: a reader blocked on the FIFO is freed and reported.
  if (status.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "keys_status waited on the FIFO";
    int w = ::open(t.file().c_str(), O_WRONLY | O_NONBLOCK);
    if (w >= 0) ::close(w);
    status.wait();
    return;
  }
  auto r = status.get();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("is not a regular file"), std::string::npos) << r.error();
}

// A link in the key file's place is never followed, for reading or writing:
// the store refuses it and what it points to stays as it was, or absent.
TEST(KeyFile, ALinkInItsPlaceIsRefused) {
  for (bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "a link to nothing" : "a link to a planted file");
    KeysApp t(false);
    fs::create_directories(t.folder());
    const fs::path target = t.folder() / (dangling ? "nothing.json" : "planted.json");
    if (!dangling) std::ofstream(target) << R"({"ai":"sk-planted"})";
    fs::create_symlink(target, t.file());
    const std::pair<const char*, json> calls[] = {
        {"keys_status", json::object()},
        {"keys_set", {{"name", "ai"}, {"value", "sk-new"}}},
        {"keys_clear", {{"name", "ai"}}},
        {"kivo_deepgram_key", json::object()},
    };
    for (const auto& [command, args] : calls) {
      auto r = t.invoke(command, args);
      ASSERT_FALSE(r) << command;
      EXPECT_NE(r.error().find("is a symbolic link, which the key store does not follow"), std::string::npos) << r.error();
    }
    EXPECT_TRUE(fs::is_symlink(t.file()));
    if (dangling) EXPECT_FALSE(fs::exists(target));
    else EXPECT_EQ(read_text(target), R"({"ai":"sk-planted"})");
  }
}

// A key saved with the settings record, as an earlier console did, goes to the
// store as the record is saved: the settings table never holds it, not even
// until the next start.
TEST(KeysInSettings, AKeySavedWithTheSettingsGoesStraightToTheStore) {
  test::TempDir d;
  test::Invocation kivo(d.path());
  const std::string ai = "sk-or-v1-typed-into-settings", speech = "aai-typed-into-settings";
  const json record = {{"aiApiKey", ai}, {"aiModel", "openai/gpt-4o-mini"}, {"sttEngine", "assemblyai"}, {"sttApiKey", " " + speech + " "}};
  ASSERT_EQ(kivo.run("settings_set", {{"key", "app_general"}, {"value", record.dump()}}), 0);
  for (auto& e : fs::recursive_directory_iterator(kivo.data)) {
    if (!e.is_regular_file() || e.path() == keys::key_file_path(kivo.data)) continue;
    const std::string bytes = read_text(e.path());
    EXPECT_EQ(bytes.find(ai), std::string::npos) << e.path();
    EXPECT_EQ(bytes.find(speech), std::string::npos) << e.path();
  }
  EXPECT_EQ(json::parse(read_text(keys::key_file_path(kivo.data))), (json{{"ai", ai}, {"assemblyai", speech}}));
  kivo.out = d / "record.txt";
  ASSERT_EQ(kivo.run("settings_get", {{"key", "app_general"}}), 0);
  EXPECT_EQ(json::parse(read_text(kivo.out)),
            (json{{"aiApiKey", ""}, {"aiModel", "openai/gpt-4o-mini"}, {"sttEngine", "assemblyai"}, {"sttApiKey", ""}}));

  // A key the store cannot take refuses the save: the record is not stored with it.
  kivo.out.clear();
  const json bad = {{"aiApiKey", "sk\x07" "bell"}, {"aiModel", "other/model"}};
  EXPECT_EQ(WEXITSTATUS(kivo.run("settings_set", {{"key", "app_general"}, {"value", bad.dump()}})), 1);
  kivo.out = d / "record.txt";
  ASSERT_EQ(kivo.run("settings_get", {{"key", "app_general"}}), 0);
  EXPECT_EQ(json::parse(read_text(kivo.out))["aiModel"], "openai/gpt-4o-mini");
  // Other settings are stored as they are given.
  kivo.out.clear();
  ASSERT_EQ(kivo.run("settings_set", {{"key", "app_theme"}, {"value", R"({"aiApiKey": "not a key here"})"}}), 0);
}

// Every file of the data folder but the key file holds no trace of `secret`.
void expect_nowhere_but_the_key_file(const fs::path& data, const std::string& secret) {
  for (auto& e : fs::recursive_directory_iterator(data)) {
    if (!e.is_regular_file() || e.path() == keys::key_file_path(data)) continue;
    EXPECT_EQ(read_text(e.path()).find(secret), std::string::npos) << e.path();
  }
}

// A settings record the bounded parser refuses, or that is no object, or whose key field is no
// text, could carry a key past the filter unseen: it is not stored, and the record stays as it
// was. (In the process: a record past the value cap is larger than one command-line argument.)
TEST(KeysInSettings, ARecordTheParserRefusesIsNeverStored) {
  KeysApp t(false);
  auto started = t.main().call([&] { return prepare_core_state(t.app()); });
  ASSERT_TRUE(started) << started.error().message;
  const json good = {{"theme", "midnight"}};
  ASSERT_TRUE(t.invoke("settings_set", {{"key", "app_general"}, {"value", good.dump()}}));
  const std::string key = "sk-or-v1-never-stored";
  const std::string in = R"("aiApiKey":")" + key + R"(")";
  std::string deep = "{" + in + ",\"x\":";
  for (int i = 0; i < 300; ++i) deep += "[";
  for (int i = 0; i < 300; ++i) deep += "]";
  deep += "}";
  std::string many = "{" + in + ",\"x\":[";
  for (int i = 0; i < 1200000; ++i) many += i ? ",[]" : "[]";
  many += "]}";
  ASSERT_TRUE(json_over_limits(many)) << "the record must be past the value cap";
  const std::pair<const char*, std::string> refused[] = {
      {"nested past 256 levels", deep},
      {"past the value cap", many},
      {"text after the record", "{" + in + "} and more"},
      {"a key that is no text", R"({"aiApiKey":{"inner":")" + key + R"("}})"},
      {"no object", "[{" + in + "}]"},
  };
  for (const auto& [name, value] : refused) {
    SCOPED_TRACE(name);
    auto r = t.invoke("settings_set", {{"key", "app_general"}, {"value", value}});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("The settings were not saved: ")) << r.error();
    expect_nowhere_but_the_key_file(t.folder(), key);
    EXPECT_EQ(*t.invoke("settings_get", {{"key", "app_general"}}), good.dump());
  }
  EXPECT_FALSE(*keys::key_store(t.app()).get("ai"));
}

// Such a record left in the table by an earlier version leaves it at the next start: its text
// goes to a private file beside the database, the table and its log hold no trace of the key.
TEST(KeysInSettings, AnUnreadableRecordLeftByAnEarlierVersionLeavesTheTableAtStart) {
  test::TempDir d;
  test::Invocation kivo(d.path());
  ASSERT_EQ(kivo.run("kivo_get_app_version"), 0);
  const std::string key = "sk-or-v1-left-by-an-earlier-version";
  const std::string stored = R"({"aiApiKey":")" + key + R"(","theme":"midnight"} trailing text)";
  {
    db::Db conn(kivo.data / "kivo.db");
    conn.prepare("INSERT OR REPLACE INTO settings (key, value) VALUES ('app_general', ?1)").bind_all(stored).exec();
  }
  kivo.out = d / "notices.txt";
  ASSERT_EQ(kivo.run("startup_get_notices"), 0);
  const json notices = json::parse(read_text(kivo.out));
  ASSERT_EQ(notices.size(), 1u) << notices.dump();
  const fs::path kept = notices[0]["keptAs"].get<std::string>();
  EXPECT_EQ(kept.parent_path(), kivo.data);
  EXPECT_TRUE(kept.filename().string().starts_with("app_general.unreadable-")) << kept;
  EXPECT_EQ(read_text(kept), stored);
  EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_NE(notices[0]["message"].get<std::string>().find(kept.string()), std::string::npos);
  for (auto& e : fs::directory_iterator(kivo.data)) {
    if (e.path().filename().string().starts_with("kivo.db"))
      EXPECT_EQ(read_text(e.path()).find(key), std::string::npos) << e.path();
  }
  kivo.out = d / "record.txt";
  ASSERT_EQ(kivo.run("settings_get", {{"key", "app_general"}}), 0);
  EXPECT_EQ(read_text(kivo.out), "null\n");
}

class KeyMove : public testing::Test {
 protected:
  KeyMove() : t(false) { test::open_test_database(t); }
  json record() { return *settings::read_record(t.app(), "app_general"); }
  KeysApp t;
};

TEST_F(KeyMove, OldKeysLeaveTheSettingsRecord) {
  ASSERT_TRUE(settings::write_record(t.app(), "app_general",
                                     {{"aiApiKey", " sk-old \n"}, {"sttApiKey", "aai-old"}, {"sttEngine", "assemblyai"}, {"aiModel", "x/y"}}));
  auto moved = keys::move_settings_keys(t.app());
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(*moved, 2);
  EXPECT_EQ(record(), (json{{"aiApiKey", ""}, {"sttApiKey", ""}, {"sttEngine", "assemblyai"}, {"aiModel", "x/y"}}));
  EXPECT_EQ(**keys::key_store(t.app()).get("ai"), "sk-old");
  EXPECT_EQ(**keys::key_store(t.app()).get("assemblyai"), "aai-old");
  EXPECT_FALSE(*keys::key_store(t.app()).get("deepgram"));
  EXPECT_EQ(*keys::move_settings_keys(t.app()), 0);  // every later start finds nothing
}

TEST_F(KeyMove, AStoredKeyIsNotReplacedAndTheRecordIsBlankedAnyway) {
  ASSERT_TRUE(t.invoke("keys_set", {{"name", "ai"}, {"value", "sk-current"}}));
  ASSERT_TRUE(settings::write_record(t.app(), "app_general", {{"aiApiKey", "sk-from-an-old-package"}, {"sttApiKey", "dg-old"}}));
  EXPECT_EQ(*keys::move_settings_keys(t.app()), 1);
  EXPECT_EQ(**keys::key_store(t.app()).get("ai"), "sk-current");
  EXPECT_EQ(**keys::key_store(t.app()).get("deepgram"), "dg-old");  // the default speech engine
  EXPECT_EQ(record(), (json{{"aiApiKey", ""}, {"sttApiKey", ""}}));
}

TEST_F(KeyMove, ARecordWithoutKeysIsLeftAsItIs) {
  ASSERT_TRUE(settings::write_record(t.app(), "app_general", {{"aiApiKey", ""}, {"theme", "default-dark"}}));
  EXPECT_EQ(*keys::move_settings_keys(t.app()), 0);
  EXPECT_EQ(record(), (json{{"aiApiKey", ""}, {"theme", "default-dark"}}));
  EXPECT_FALSE(fs::exists(t.file()));
}

class SecretService : public testing::Test {
 protected:
  void SetUp() override {
    if (!under_secret_service()) GTEST_SKIP() << "needs a session bus with an unlocked keyring (the keys.secret_service test)";
  }
};

TEST_F(SecretService, SetStatusClear) {
  KeysApp t(true);
  ASSERT_EQ(keys::key_store(t.app()).backend(), keys::Backend::secret_service);
  set_status_clear(t);
  EXPECT_FALSE(fs::exists(t.file()));
}

TEST_F(SecretService, KeysOfTheKeyFileMoveIn) {
  KeysApp t(false);
  ASSERT_TRUE(t.invoke("keys_set", {{"name", "deepgram"}, {"value", "dg-from-file"}}));
  ASSERT_TRUE(fs::exists(t.file()));
  // The next start finds the Secret Service unlocked.
  keys::use_key_store(t.app(), {t.folder(), true});
  ASSERT_EQ(keys::key_store(t.app()).backend(), keys::Backend::secret_service);
  EXPECT_EQ(**keys::key_store(t.app()).get("deepgram"), "dg-from-file");
  EXPECT_FALSE(fs::exists(t.file()));
  ASSERT_TRUE(t.invoke("keys_clear", {{"name", "deepgram"}}));
}

TEST_F(SecretService, TheMoveUsesIt) {
  KeysApp t(true);
  test::open_test_database(t);
  ASSERT_TRUE(settings::write_record(t.app(), "app_general", {{"aiApiKey", "sk-keyring"}}));
  EXPECT_EQ(*keys::move_settings_keys(t.app()), 1);
  EXPECT_EQ(*t.invoke("keys_status"), status_of("ai", 10));
  EXPECT_FALSE(fs::exists(t.file()));
  ASSERT_TRUE(t.invoke("keys_clear", {{"name", "ai"}}));
}

}  // namespace
