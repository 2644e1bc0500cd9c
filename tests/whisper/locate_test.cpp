// Where the recognizer and its model are found, as the status command, the
// assets status and the locators report it, on a real resource/assets tree.
#include <gtest/gtest.h>

#include <functional>

#include "whisper/locate.hpp"
#include "whisper/whisper_env.hpp"

using namespace kivo;
using namespace kivo::test;

namespace {

enum class At { none, resources, path, assets };

struct LocateCase {
  const char* name;
  std::function<void(WhisperEnv&)> setup;
  At cli;          // where cliPath points (none: the resource candidate, as the fallback)
  bool cli_exists;
  At model;        // where modelPath points (none: the resource fallback)
  bool model_exists;
};

}  // namespace

TEST(WhisperLocate, CandidatesInOrderOfPreference) {
  auto script = [](WhisperEnv& e, const fs::path& p) { e.install_cli(p); };
  const LocateCase cases[] = {
      {"nothing anywhere: the resource candidates, missing", [](WhisperEnv&) {}, At::none, false, At::none, false},
      {"both in their first place",
       [](WhisperEnv& e) {
         e.install_cli();
         e.model("print");
       },
       At::resources, true, At::assets, true},
      {"program on PATH only", [&](WhisperEnv& e) { script(e, e.path_dir / "whisper-cli"); }, At::path, true, At::none,
       false},
      {"the resource program wins over PATH",
       [&](WhisperEnv& e) {
         e.install_cli();
         script(e, e.path_dir / "whisper-cli");
       },
       At::resources, true, At::none, false},
      {"a resource program that cannot run is passed over for PATH",
       [&](WhisperEnv& e) {
         fs::permissions(e.install_cli(), fs::perms::owner_read | fs::perms::owner_write);
         script(e, e.path_dir / "whisper-cli");
       },
       At::path, true, At::none, false},
      {"a folder named like the program is no program",
       [](WhisperEnv& e) { fs::create_directories(e.cli_in_resources()); }, At::none, false, At::none, false},
      {"the downloaded model wins over the resource copy",
       [](WhisperEnv& e) {
         e.model("print");
         e.model("print", "", e.model_in_resources());
       },
       At::none, false, At::assets, true},
      {"the model only in the resource folder", [](WhisperEnv& e) { e.model("print", "", e.model_in_resources()); },
       At::none, false, At::resources, true},
      {"an empty downloaded model is passed over",
       [](WhisperEnv& e) {
         write_text(e.model_in_assets(), "");
         e.model("print", "", e.model_in_resources());
       },
       At::none, false, At::resources, true},
      {"a folder named like the model is no model", [](WhisperEnv& e) { fs::create_directories(e.model_in_assets()); },
       At::none, false, At::none, false},
      {"a link to a model counts",
       [](WhisperEnv& e) {
         fs::path real = e.model("print", "", e.dir / "elsewhere.bin");
         fs::create_directories(e.model_in_assets().parent_path());
         fs::create_symlink(real, e.model_in_assets());
       },
       At::none, false, At::assets, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WhisperEnv e;
    c.setup(e);
    // The resource candidate is also the fallback shown when nothing is found.
    std::string cli = (c.cli == At::path ? e.path_dir / "whisper-cli" : e.cli_in_resources()).string();
    std::string model = (c.model == At::assets ? e.model_in_assets() : e.model_in_resources()).string();
    json expected = {{"ready", c.cli_exists && c.model_exists},
                     {"cliPath", cli},
                     {"modelPath", model},
                     {"cliExists", c.cli_exists},
                     {"modelExists", c.model_exists},
                     {"error", nullptr}};
    EXPECT_EQ(e.status(), expected);
    EXPECT_EQ(whisper::locate_whisper_cli(e.t.app()).value(), cli);
    EXPECT_EQ(whisper::locate_whisper_model(e.t.app()).value(), model);
    EXPECT_EQ(whisper::whisper_model_installed(e.t.app()), c.model_exists);
    // The assets status reads the same locator.
    EXPECT_EQ(e.t.invoke("assets_status").value()["whisperModel"], c.model_exists);
  }
}

// Without a resource folder only the candidates outside it are looked at; a
// locator that needs its fallback fails, and the status then names no path.
TEST(WhisperLocate, ResourceFolderThatCannotBeResolved) {
  TempDir dir;
  QueueMainThread main;
  auto paths = app_paths_in(dir.path());
  WhisperEnv scratch;  // for its PATH folder and the stand-in
  for (fs::path resources : {fs::path(), fs::path("relative/resources")}) {
    SCOPED_TRACE(resources.string());
    paths.resources = resources;
    App app(paths, main, 1);
    auto status = [&] { return whisper::to_json(whisper::whisper_status(app)); };
    const std::string reason = resources.empty()
                                   ? "unknown path: the resource folder is not known"
                                   : "unknown path: the resource folder relative/resources is not an absolute path";
    json failed = {{"ready", false},      {"cliPath", nullptr},     {"modelPath", nullptr},
                   {"cliExists", false}, {"modelExists", false}, {"error", reason}};
    EXPECT_EQ(status(), failed);

    // The program found on PATH, but no model: the model locator fails.
    scratch.install_cli(scratch.path_dir / "whisper-cli");
    EXPECT_EQ(status(), failed);
    EXPECT_FALSE(whisper::whisper_model_installed(app));

    // A downloaded model needs no resource folder either.
    fs::path model = paths.app_data / "assets" / "bin" / "ggml-small.en.bin";
    write_text(model, "lmggprint\n");
    EXPECT_EQ(status(), json({{"ready", true},
                              {"cliPath", (scratch.path_dir / "whisper-cli").string()},
                              {"modelPath", model.string()},
                              {"cliExists", true},
                              {"modelExists", true},
                              {"error", nullptr}}));
    fs::remove(model);
    fs::remove(scratch.path_dir / "whisper-cli");
  }
}
