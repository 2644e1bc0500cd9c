// The sentence-embedding model folder: a setting of the core (default: the
// app data's "models"), whose files pages load through the local-file scheme.
// Pages ask whether a model's files are all there before the runtime touches
// them; another folder can be set only when the operator picked it in a
// folder dialog in this run, and never the program's own data folder. The
// setting is the core's own: pages change it only through the command here.
#include <array>
#include <string>
#include <string_view>
#include <tuple>

#include "app/commands.hpp"
#include "context/scope.hpp"
#include "core/app.hpp"
#include "core/database_state.hpp"
#include "core/json_limits.hpp"
#include "core/log.hpp"
#include "platform/confine.hpp"
#include "platform/picked_paths.hpp"
#include "settings/records.hpp"

namespace kivo {

namespace {

namespace fs = std::filesystem;
using A = ArgType;

constexpr std::string_view kFolderKey = "embeddingModelFolder";
constexpr std::array<std::string_view, 4> kModelFiles = {"config.json", "tokenizer.json", "tokenizer_config.json",
                                                         "onnx/model_quantized.onnx"};

fs::path default_folder(App& app) { return app.paths().app_data / "models"; }

fs::path settled(const fs::path& p) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : out;
}

// The program's own data folder (kivo.db, the key file, the logs) is never a model folder, nor is
// a folder that holds it; its "models" folder is the default. Compared as written and resolved.
bool reaches_own_data(App& app, const fs::path& folder) {
  const fs::path models = default_folder(app);
  for (const auto& [f, own, dflt] : {std::tuple{folder.lexically_normal(), app.paths().app_data.lexically_normal(), models.lexically_normal()},
                                     std::tuple{settled(folder), settled(app.paths().app_data), settled(models)}}) {
    if (platform::inside_or_at(f, dflt)) continue;
    if (platform::inside_or_at(f, own) || platform::inside_or_at(own, f)) return true;
  }
  return false;
}

// The stored row: {"folder": path, "picked": true}, written only by the folder command below
// (settings_set refuses the key). A row of any other shape (a plain path, as earlier versions
// let any page write) names no folder the operator picked, and the default holds.
std::string stored_folder(Call& c) {
  std::string text;
  {
    auto guard = c.state().lock();
    auto st = guard->prepare("SELECT value FROM settings WHERE key = ?");
    st.bind(1, std::string(kFolderKey));
    if (!st.step() || st.type(0) != db::Stmt::Type::text) return {};
    text = st.text(0);
  }
  auto row = parse_json_bounded(text);
  if (row && row->is_object() && row->value("picked", false) == true) {
    if (auto folder = settings::text_field(*row, "folder")) return *folder;
  }
  log::warn("models", "[Models] the stored model folder was not chosen in the folder dialog; using the default folder until one is");
  return {};
}

// The folder in force: the stored one when it names an absolute path outside the program's own
// data, else the default.
fs::path model_folder(Call& c) {
  fs::path set = stored_folder(c);
  if (!set.is_absolute() || reaches_own_data(c.app(), set)) return default_folder(c.app());
  return set.lexically_normal();
}

void apply_to_scope(App& app, const fs::path& folder) {
  if (auto scope = app.try_state<context::AssetScope>()) scope->set_model_folder(folder == default_folder(app) ? fs::path() : folder);
}

// A model id is one or two plain names ("Xenova/all-MiniLM-L6-v2").
bool plain_model_id(std::string_view id) {
  if (id.empty() || id.size() > 200) return false;
  int parts = 0;
  std::size_t start = 0;
  while (start <= id.size()) {
    std::size_t end = id.find('/', start);
    if (end == std::string_view::npos) end = id.size();
    std::string_view part = id.substr(start, end - start);
    if (part.empty() || part == "." || part == ".." || ++parts > 2) return false;
    for (char ch : part) {
      const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' ||
                      ch == '-' || ch == '_';
      if (!ok) return false;
    }
    start = end + 1;
  }
  return true;
}

json folder_reply(App& app, const fs::path& folder) {
  return {{"folder", folder.string()}, {"defaultFolder", default_folder(app).string()}, {"isDefault", folder == default_folder(app)}};
}

Result<json> embedding_model_status(Call& c) {
  std::string model = c.text("model");
  if (!plain_model_id(model)) return fail("invalid model id: " + model);
  const fs::path folder = model_folder(c);
  apply_to_scope(c.app(), folder);
  json found = json::array(), missing = json::array();
  std::error_code ec;
  for (std::string_view file : kModelFiles) {
    (fs::is_regular_file(folder / model / fs::path(file), ec) ? found : missing).push_back(std::string(file));
  }
  json reply = folder_reply(c.app(), folder);
  reply["model"] = model;
  reply["installed"] = missing.empty();
  reply["found"] = std::move(found);
  reply["missing"] = std::move(missing);
  return reply;
}

Result<json> embedding_model_folder_get(Call& c) {
  const fs::path folder = model_folder(c);
  apply_to_scope(c.app(), folder);
  return folder_reply(c.app(), folder);
}

Result<json> embedding_model_folder_set(Call& c) {
  fs::path folder = c.text("folder");
  if (!folder.empty()) {
    if (!folder.is_absolute()) return fail("The model folder must be an absolute path.");
    folder = folder.lexically_normal();
    if (folder != default_folder(c.app()) && !picked_paths(c.app()).allows_folder(folder))
      return fail("Choose the model folder in the folder dialog.");
    if (folder != default_folder(c.app()) && reaches_own_data(c.app(), folder))
      return fail("The model folder cannot be Kivodex's own data folder or a folder that holds it.");
  }
  const std::string value = folder.empty() || folder == default_folder(c.app()) ? std::string() : folder.string();
  {
    auto guard = c.state().lock();
    if (value.empty()) {
      guard->prepare("DELETE FROM settings WHERE key = ?").bind_all(std::string(kFolderKey)).exec();
    } else {
      const json row = {{"folder", value}, {"picked", true}};
      guard->prepare("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)").bind_all(std::string(kFolderKey), row.dump()).exec();
    }
  }
  const fs::path in_force = value.empty() ? default_folder(c.app()) : fs::path(value);
  apply_to_scope(c.app(), in_force);
  return folder_reply(c.app(), in_force);
}

}  // namespace

void reserve_model_folder_setting(App& app) {
  settings::reserve_keys(app, [](std::string_view key) { return key == kFolderKey; },
                         "The model folder is set with embedding_model_folder_set, from a folder chosen in the folder dialog.");
}

std::vector<CommandDef> model_folder_commands() {
  const ArgList folder{{"folder", A::text}, {"defaultFolder", A::text}, {"isDefault", A::boolean}};
  ArgList status = folder;
  status.insert(status.end(),
                {{"model", A::text}, {"installed", A::boolean}, {"found", A::text_list}, {"missing", A::text_list}});
  return {
      {"embedding_model_status", Kind::window_thread, embedding_model_status, ArgList{{"model", A::text}},
       TypeSpec{A::record, false, std::move(status)}},
      {"embedding_model_folder_get", Kind::window_thread, embedding_model_folder_get, ArgList{},
       TypeSpec{A::record, false, folder}},
      {"embedding_model_folder_set", Kind::window_thread, embedding_model_folder_set, ArgList{{"folder", A::text}},
       TypeSpec{A::record, false, folder}},
  };
}

}  // namespace kivo
