#include "bible_seed/assets_status.hpp"

#include <fstream>
#include <system_error>

#include "assets/assets.hpp"
#include "bible/records.hpp"
#include "bible_seed/services.hpp"

namespace kivo::bible_seed {
namespace fs = std::filesystem;

bool whisper_model_installed(App& app) {
  constexpr const char* kModel = "ggml-small.en.bin";
  std::vector<fs::path> places = {assets::assets_dir(app) / "bin" / kModel};
  if (const auto& res = app.paths().resources; !res.empty()) {
    places.push_back(res / "bin" / kModel);
    places.push_back(res / kModel);
  }
  for (const auto& p : places) {
    std::error_code ec;
    if (!fs::exists(p, ec)) continue;
    std::ifstream in(p, std::ios::binary);
    return in.good() && fs::is_regular_file(p, ec);
  }
  return false;
}

InstalledAssets assets_installed(App& app) {
  return {find_bible_file(app, "NIV.json").has_value(), whisper_model_installed(app)};
}

}  // namespace kivo::bible_seed

