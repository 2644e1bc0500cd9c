#include "bible_cloud/seed_hooks.hpp"

namespace kivo::bible_cloud {

Result<json> parse_bible_document(const std::string& body) {
  json doc;
  try {
    doc = json::parse(body);
  } catch (const json::exception& e) {
    return fail(e.what());
  }
  if (!doc.is_object() || !doc.contains("books") || !doc["books"].is_object())
    return fail("missing field `books`");
  return doc["books"];
}

std::string strip_psalm_heading(const std::string& text) { return text; }

std::optional<std::filesystem::path> find_bible_file(App& app, const std::string& name) {
  std::error_code ec;
  for (auto dir : {app.paths().app_data / "assets" / "bibles", app.paths().resources / "bibles"}) {
    auto p = dir / name;
    if (std::filesystem::is_regular_file(p, ec)) return p;
  }
  return std::nullopt;
}

void spawn_bible_seed(App&) {}

}  // namespace kivo::bible_cloud
