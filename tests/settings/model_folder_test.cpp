// The sentence-embedding model folder: which model files pages may load, where they are looked
// for, and who may point the folder elsewhere.
#include <gtest/gtest.h>

#include <fstream>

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

}  // namespace
