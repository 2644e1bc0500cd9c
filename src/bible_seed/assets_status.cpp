/*
 * Probes for both assets on each call and keeps no result here between calls.
 */
#include "bible_seed/assets_status.hpp"

#include "bible_seed/services.hpp"
#include "whisper/locate.hpp"

namespace kivo::bible_seed {

InstalledAssets assets_installed(App& app) {
  return {find_bible_file(app, "NIV.json").has_value(), whisper::whisper_model_installed(app)};
}

}  // namespace kivo::bible_seed

