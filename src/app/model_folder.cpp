// The sentence-embedding model folder: a setting of the core (default: the
// app data's "models"), whose files pages load through the local-file scheme.
// Pages ask whether a model's files are all there before the runtime touches
// them; another folder can be set only when the operator picked it in a
// folder dialog in this run.
#include <array>
#include <string>
#include <string_view>

#include "app/commands.hpp"
#include "context/scope.hpp"
#include "core/app.hpp"
#include "core/database_state.hpp"
#include "platform/picked_paths.hpp"

namespace kivo {

namespace {

namespace fs = std::filesystem;
using A = ArgType;

constexpr std::string_view kFolderKey = "embeddingModelFolder";
constexpr std::array<std::string_view, 4> kModelFiles = {"config.json", "tokenizer.json", "tokenizer_config.json",
                                                         "onnx/model_quantized.onnx"};

fs::path default_folder(App& app) { return app.paths().app_data / "models"; }

std::string stored_folder(Call& c) {
  auto guard = c.state().lock();
  auto st = guard->prepare("SELECT value FROM settings WHERE key = ?");
  st.bind(1, std::string(kFolderKey));
  if (!st.step() || st.is_null(0)) return {};
  return st.text(0);
}

// The folder in force: the setting when it names an absolute path, else the default.
fs::path model_folder(Call& c) {
  fs::path set = stored_folder(c);
  return set.is_absolute() ? set.lexically_normal() : default_folder(c.app());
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
  }
  const std::string value = folder.empty() || folder == default_folder(c.app()) ? std::string() : folder.string();
  {
    auto guard = c.state().lock();
    if (value.empty()) {
      guard->prepare("DELETE FROM settings WHERE key = ?").bind_all(std::string(kFolderKey)).exec();
    } else {
      guard->prepare("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)").bind_all(std::string(kFolderKey), value).exec();
    }
  }
  const fs::path in_force = value.empty() ? default_folder(c.app()) : fs::path(value);
  apply_to_scope(c.app(), in_force);
  return folder_reply(c.app(), in_force);
}

}  // namespace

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
