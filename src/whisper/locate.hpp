#pragma once
// Where the offline recognizer (`whisper-cli`) and its English model
// (`ggml-small.en.bin`) are, and whether they are there. Neither ships with
// the program; each is looked for at a short, fixed list of places:
//   program: <resource>/bin/linux/whisper-cli, then whisper-cli on PATH;
//   model:   <assets>/bin/ggml-small.en.bin (where the download puts it),
//            then <resource>/bin/ggml-small.en.bin.
// The status, the transcription, the download and the assets status all use
// these locators, so what the status reports is what a transcription runs.
// Every call looks at the disk again; nothing is cached.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/result.hpp"

namespace kivo::whisper {

inline constexpr const char* kProgramName = "whisper-cli";
inline constexpr const char* kModelName = "ggml-small.en.bin";

// <resource>/<relative>; fails when the resource folder is not known.
Result<std::filesystem::path> resource_path(const App& app, const std::filesystem::path& relative);

// The program is there: an executable regular file (links followed).
bool program_present(const std::filesystem::path& path);
// The model is there: a regular file with something in it (links followed).
bool model_present(const std::filesystem::path& path);

// The first candidate that is there; when none is, the first resource
// candidate, so that the status can show where the file was looked for. Fails
// only when that fallback cannot be built.
Result<std::filesystem::path> locate_whisper_cli(const App& app);
Result<std::filesystem::path> locate_whisper_model(const App& app);

// Every place the model is looked for, in order (a resource place only when
// the resource folder is known).
std::vector<std::filesystem::path> whisper_model_places(const App& app);

// The model locator succeeded and its path holds a model.
bool whisper_model_installed(const App& app);

struct WhisperStatus {
  bool ready = false;
  std::optional<std::string> cli_path;
  std::optional<std::string> model_path;
  bool cli_exists = false;
  bool model_exists = false;
  std::optional<std::string> error;
};
WhisperStatus whisper_status(const App& app);

// {ready, cliPath, modelPath, cliExists, modelExists, error}.
json to_json(const WhisperStatus& status);

}  // namespace kivo::whisper
