#pragma once
// The speech model's download: the asset server's version document names the
// newest model; it is fetched into <assets>/bin (resumable, checked against
// the published size and SHA-256) when the installed one is missing or older,
// and an installed model is accepted while the server cannot be reached.
#include <mutex>
#include <string>

#include "core/app.hpp"
#include "core/result.hpp"

namespace kivo::whisper {

inline constexpr const char* kVersionFile = "whisper_small_version.txt";
inline constexpr const char* kVersionDocument = "/whisper_small_version.json";

// One model download at a time: a second call waits for the first.
struct ModelDownloads {
  std::mutex mu;
};

// The status text ("Voice model up to date", "Voice model downloaded",
// "Voice model already installed (offline)") or the failure's text. Emits
// whisper_download_progress while it downloads and whisper_download_complete
// on success. Blocking: call from a worker.
Result<std::string> ensure_whisper_model(App& app);

}  // namespace kivo::whisper
