// The sentence-embedding model folder: which model files pages may load, where they are looked
// for, and who may point the folder elsewhere.
#include <gtest/gtest.h>

#include <fstream>

#include "app/setup.hpp"
#include "context/scope.hpp"
#include "platform/picked_paths.hpp"
#include "settings/test_db.hpp"

using namespace kivo;
namespace fs = std::filesystem;

namespace {

constexpr const char* kModel = "Xenova/all-MiniLM-L6-v2";

void install_model(const fs::path& folder, bool with_weights = true) {
  const fs::path m = folder / kModel;
  fs::create_directories(m / "onnx");
  for (const char* f : {"config.json", "tokenizer.json", "tokenizer_config.json"}) std::ofstream(m / f) << "{}";
  if (with_weights) std::ofstream(m / "onnx/model_quantized.onnx") << "onnx";
}

class ModelFolder : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::open_test_database(t));
    scope = std::make_shared<context::AssetScope>(context::scope_roots(t.app().paths()));
    t.app().manage(scope);
  }
  json status() {
    auto r = t.invoke("embedding_model_status", {{"model", kModel}});
    EXPECT_TRUE(r) << r.error();
    return r ? *r : json();
  }
  fs::path models() { return t.app().paths().app_data / "models"; }

  test::CommandApp t;
  std::shared_ptr<context::AssetScope> scope;
};

TEST_F(ModelFolder, StatusNamesTheMissingFilesOfTheDefaultFolder) {
  auto s = status();
  EXPECT_EQ(s["folder"], models().string());
  EXPECT_EQ(s["isDefault"], true);
  EXPECT_EQ(s["installed"], false);
  EXPECT_EQ(s["missing"].size(), 4u);
  install_model(models(), false);
  s = status();
  EXPECT_EQ(s["installed"], false);
  EXPECT_EQ(s["missing"], json::array({"onnx/model_quantized.onnx"}));
  EXPECT_EQ(s["found"], json::array({"config.json", "tokenizer.json", "tokenizer_config.json"}));
  install_model(models());
  EXPECT_EQ(status()["installed"], true);
  EXPECT_TRUE(scope->allows_file(models() / kModel / "onnx/model_quantized.onnx"));
}

TEST_F(ModelFolder, RefusesModelIdsThatLeaveTheFolder) {
  for (const char* bad : {"", "..", "../x", "a/../../b", "a/b/c", "/etc", "a\\b", "a//b", "x/."}) {
    auto r = t.invoke("embedding_model_status", {{"model", bad}});
    EXPECT_FALSE(r) << bad;
  }
}

TEST_F(ModelFolder, AnotherFolderOnlyWhenPickedAndItStaysSetAndServed) {
  test::TempDir elsewhere;
  install_model(elsewhere.path());
  const fs::path weights = elsewhere.path() / kModel / "onnx/model_quantized.onnx";
  auto refused = t.invoke("embedding_model_folder_set", {{"folder", elsewhere.path().string()}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Choose the model folder in the folder dialog.");
  EXPECT_FALSE(t.invoke("embedding_model_folder_set", {{"folder", "relative/models"}}));
  EXPECT_FALSE(scope->allows_file(weights));

  picked_paths(t.app()).add(elsewhere.path());
  auto set = t.invoke("embedding_model_folder_set", {{"folder", elsewhere.path().string()}});
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ((*set)["isDefault"], false);
  EXPECT_TRUE(scope->allows_file(weights));
  // A later run: the stored folder is in force and joins the scope when pages ask for it.
  picked_paths(t.app()).clear();
  scope->set_model_folder("");
  auto s = status();
  EXPECT_EQ(s["folder"], elsewhere.path().lexically_normal().string());
  EXPECT_EQ(s["installed"], true);
  EXPECT_TRUE(scope->allows_file(weights));

  // The empty folder goes back to the default one, which needs no pick.
  auto back = t.invoke("embedding_model_folder_set", {{"folder", ""}});
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ((*back)["folder"], models().string());
  EXPECT_FALSE(scope->allows_file(weights));
  EXPECT_EQ(status()["installed"], false);
}

// The folder's setting is the core's own: a page cannot write it (nor a Bible repair marker)
// through settings_set, a row an earlier version let a page write names no folder the operator
// picked, and even a picked folder is never the program's own data folder or one that holds it.
TEST(ModelFolderSetting, OnlyAPickedFolderOutsideTheProgramsOwnDataReachesThePages) {
  test::CommandApp t;
  auto started = t.main().call([&] { return prepare_core_state(t.app()); });
  ASSERT_TRUE(started) << started.error().message;
  auto scope = std::make_shared<context::AssetScope>(context::scope_roots(t.app().paths()));
  t.app().manage(scope);
  const fs::path home = t.app().paths().home, data = t.app().paths().app_data;
  std::ofstream(home / ".bash_history") << "secret";

  struct Write {
    const char* key;
    bool stored;
  };
  for (const auto& w : {Write{"embeddingModelFolder", false}, Write{"bible_v1_2_5_authentic_kjv_reseed_v5", false},
                        Write{"bible_fts_rebuild_pending", false}, Write{"bible_seed_import_failed_NIV", false},
                        Write{"psalms_superscriptions_recut_v2", false}, Write{"port", true}}) {
    SCOPED_TRACE(w.key);
    auto r = t.invoke("settings_set", {{"key", w.key}, {"value", w.stored ? "8123" : home.string()}});
    EXPECT_EQ(r.has_value(), w.stored) << (r ? r->dump() : r.error());
    auto back = t.invoke("settings_get", {{"key", w.key}});
    EXPECT_EQ(back && back->is_string(), w.stored);
  }

  // Rows as an earlier version let any page write them.
  auto state = t.app().try_state<DatabaseState>();
  for (const fs::path& planted : {home, fs::path("/etc"), data}) {
    SCOPED_TRACE(planted.string());
    state->lock()->prepare("INSERT OR REPLACE INTO settings (key, value) VALUES ('embeddingModelFolder', ?1)").bind_all(planted.string()).exec();
    auto in_force = t.invoke("embedding_model_folder_get");
    ASSERT_TRUE(in_force) << in_force.error();
    EXPECT_EQ((*in_force)["isDefault"], true);
    EXPECT_FALSE(scope->allows_file(home / ".bash_history"));
    EXPECT_FALSE(scope->allows_file("/etc/passwd"));
    EXPECT_FALSE(scope->allows_file(data / "kivo.db"));
  }

  // Picked, and still refused: the data folder, a folder that holds it, a folder inside it.
  fs::create_directories(data / "webview");
  for (const fs::path& own : {data, data.parent_path(), data / "webview"}) {
    SCOPED_TRACE(own.string());
    picked_paths(t.app()).add(own);
    auto r = t.invoke("embedding_model_folder_set", {{"folder", own.string()}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The model folder cannot be Kivodex's own data folder or a folder that holds it.");
    EXPECT_FALSE(scope->allows_file(data / "kivo.db"));
  }
}

}  // namespace
