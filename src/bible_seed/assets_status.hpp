#pragma once
// Whether the downloadable assets are installed: the Bible pack and the
// speech model. Reads only the file system; takes no lock.
#include <vector>

#include "core/app.hpp"
#include "core/dispatcher.hpp"

namespace kivo::bible_seed {

struct InstalledAssets {
  bool bibles = false;
  bool whisper_model = false;
};

// Bibles: NIV.json found by find_bible_file; speech model: the model
// locator of the offline recognizer found one.
InstalledAssets assets_installed(App& app);

}  // namespace kivo::bible_seed
