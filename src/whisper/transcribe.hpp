#pragma once
// One utterance to text on this computer: the page's WAV bytes go to a
// private temporary file, `whisper-cli` runs on it with the located model
// under a time limit, and its output is cleaned into the transcript. Every
// failure comes back inside the result; the temporary file is deleted in
// every case.
#include <chrono>
#include <memory>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "core/result.hpp"
#include "platform/temp_folders.hpp"

namespace kivo::whisper {

// The most audio one call takes (ten seconds of speech are about 320 KB).
inline constexpr std::size_t kMaxAudioBytes = std::size_t{16} << 20;
// The speech folders' names: "kivo-whisper-<uuid>" in the temporary folder.
inline constexpr std::string_view kSpeechFolderPrefix = "kivo-whisper-";

// Why the bytes are not the recording the recognizer takes (a RIFF/WAVE file
// of 16 kHz mono 16-bit PCM whose data chunk is all there and holds samples),
// or nothing when they are.
std::optional<std::string> wav_problem(std::span<const std::uint8_t> wav);

// Per-app settings and the private folder of the temporary WAV files.
struct TranscribeSettings {
  // Designed time limit of one run; it passes through Clock::scaled.
  std::chrono::milliseconds limit{std::chrono::seconds(30)};
  // Pause between two tries to delete a temporary file.
  std::chrono::milliseconds delete_pause{50};

  ~TranscribeSettings();
  // <temp>/kivo-whisper-<uuid>, readable by this user only; made on first use
  // (and again when it has gone) inside `root`, and held while this process
  // runs, so that a start sweeps only the folders of runs that have ended.
  Result<std::filesystem::path> folder(const std::filesystem::path& root);

 private:
  std::mutex mu_;
  std::optional<std::filesystem::path> folder_;
  std::unique_ptr<platform::IssuedTempFolders> holder_;
};
TranscribeSettings& transcribe_settings(App& app);

struct TranscriptionResult {
  std::string text;
  std::optional<std::string> error;
};
json to_json(const TranscriptionResult& r);

// The recognizer's threads for a machine whose process may use `processors`
// logical processors (absent: unknown): n − 2, held between 2 and 8.
unsigned thread_count(std::optional<unsigned> processors);
// The logical processors this process may run on (its affinity mask).
std::optional<unsigned> usable_processors();

// The recognizer's output as a transcript: bracketed and parenthesised spans
// dropped, line breaks made blanks, runs of white space made one blank.
std::string clean_transcript(std::string_view output);

// Why the recognizer's standard output (`written` bytes of it, of which
// `output` was kept) is not a transcript, or nothing when it is one: longer
// than one utterance's words can be, not UTF-8 text, or holding control
// characters. Such output is refused, never cleaned into words.
std::optional<std::string> transcript_problem(std::string_view output, std::uint64_t written);

// The whole call. Blocking: call from a worker.
TranscriptionResult transcribe(App& app, std::span<const std::uint8_t> wav);

}  // namespace kivo::whisper
