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

// True when ggml-small.en.bin is readable at the first place the model is
// looked for: the assets folder's `bin`, then the resource folder's `bin`,
// then the resource folder itself.
bool whisper_model_installed(App& app);

// Bibles: NIV.json found by find_bible_file; speech model: as above.
InstalledAssets assets_installed(App& app);

}  // namespace kivo::bible_seed
