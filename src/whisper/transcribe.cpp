#include "whisper/transcribe.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/clock.hpp"
#include "library/file_rules.hpp"
#include "platform/atomic_file.hpp"
#include "platform/child_processes.hpp"
#include "platform/random.hpp"
#include "platform/temp_folders.hpp"
#include "whisper/locate.hpp"

namespace kivo::whisper {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kOutputCap = std::size_t{1} << 20;

bool is_our_folder(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// Creates the file exclusively (never through a link or over another file) and writes all of it.
Result<void> write_private_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(library::os_message(errno));
  bool ok = platform::write_all(fd, bytes.data(), bytes.size());
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(path.c_str());
    return fail(library::os_message(err));
  }
  return {};
}

bool still_there(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0;
}

// Up to five tries with a pause after each failed one while the file is still there.
void delete_with_retries(const fs::path& p, std::chrono::milliseconds pause) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (::unlink(p.c_str()) == 0 || !still_there(p)) return;
    std::this_thread::sleep_for(pause);
  }
}

TranscriptionResult failed(std::string error) { return {"", std::move(error)}; }

// Rust-style Unicode white space, decoded from UTF-8 at `i`; its length, or 0.
std::size_t space_at(std::string_view s, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  auto at = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  if (c == 0xc2 && (at(1) == 0x85 || at(1) == 0xa0)) return 2;
  if (c == 0xe1 && at(1) == 0x9a && at(2) == 0x80) return 3;  // U+1680
  if (c == 0xe2 && at(1) == 0x80 && ((at(2) >= 0x80 && at(2) <= 0x8a) || at(2) == 0xa8 || at(2) == 0xa9 || at(2) == 0xaf))
    return 3;                                                   // U+2000–U+200A, U+2028, U+2029, U+202F
  if (c == 0xe2 && at(1) == 0x81 && at(2) == 0x9f) return 3;  // U+205F
  if (c == 0xe3 && at(1) == 0x80 && at(2) == 0x80) return 3;  // U+3000
  return 0;
}

}  // namespace

TranscribeSettings::~TranscribeSettings() {
  // Every call deletes its own file; the empty folder goes with the app.
  if (folder_) ::rmdir(folder_->c_str());
}

Result<fs::path> TranscribeSettings::folder(const fs::path& root) {
  std::lock_guard lk(mu_);
  if (folder_ && is_our_folder(*folder_)) return *folder_;
  std::error_code ec;
  fs::create_directories(root, ec);
  for (int attempt = 0; attempt < 8; ++attempt) {
    fs::path dir = root / ("kivo-whisper-" + platform::uuid_v4());
    if (::mkdir(dir.c_str(), 0700) == 0) {
      folder_ = dir;
      return dir;
    }
    if (errno != EEXIST) return fail(library::os_message(errno));
  }
  return fail(library::os_message(EEXIST));
}

TranscribeSettings& transcribe_settings(App& app) { return *app.ensure_state<TranscribeSettings>(); }

json to_json(const TranscriptionResult& r) {
  return json{{"text", r.text}, {"error", r.error ? json(*r.error) : json(nullptr)}};
}

unsigned thread_count(std::optional<unsigned> processors) {
  unsigned n = processors.value_or(4);
  unsigned t = n < 2 ? 0 : n - 2;
  if (t < 3) t = 2;
  return std::min(t, 8u);
}

std::optional<unsigned> usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return std::nullopt;
  int n = CPU_COUNT(&set);
  if (n <= 0) return std::nullopt;
  return static_cast<unsigned>(n);
}

std::string clean_transcript(std::string_view output) {
  std::string kept;
  kept.reserve(output.size());
  bool square = false, round = false;
  for (char c : output) {
    switch (c) {
      case '[': square = true; continue;
      case ']': square = false; continue;
      case '(': round = true; continue;
      case ')': round = false; continue;
      default: break;
    }
    if (square || round) continue;
    kept += (c == '\r' || c == '\n') ? ' ' : c;
  }
  std::string out;
  out.reserve(kept.size());
  bool gap = false;
  for (std::size_t i = 0; i < kept.size();) {
    if (std::size_t n = space_at(kept, i)) {
      gap = true;
      i += n;
      continue;
    }
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out += kept[i++];
  }
  return out;
}

TranscriptionResult transcribe(App& app, std::span<const std::uint8_t> wav) {
  auto& settings = transcribe_settings(app);
  if (wav.size() > kMaxAudioBytes)
    return failed(fmt::format("Audio buffer too large: {} bytes (one utterance may be at most 16 MiB)", wav.size()));

  auto folder = settings.folder(platform::issued_temp_folders(app).root());
  if (!folder) return failed(fmt::format("Failed to write temporary WAV file: {}", folder.error()));
  const fs::path file = *folder / fmt::format("kivo_whisper_{}.wav", platform::uuid_v4());
  if (auto written = write_private_file(file, wav); !written)
    return failed(fmt::format("Failed to write temporary WAV file: {}", written.error()));

  auto give_up = [&](std::string error) {
    ::unlink(file.c_str());
    return failed(std::move(error));
  };
  auto cli = locate_whisper_cli(app);
  if (!cli) return give_up(cli.error());
  auto model = locate_whisper_model(app);
  if (!model) return give_up(model.error());
  if (!program_present(*cli)) return give_up(fmt::format("Whisper executable not found at: {}", library::path_text(*cli)));
  if (!model_present(*model)) return give_up(fmt::format("Whisper model not found at: {}", library::path_text(*model)));

  platform::ChildRun request;
  request.program = *cli;
  request.args = {"-m", model->string(), "-f", file.string(), "-nt", "-np", "-l", "en",
               "-t", std::to_string(thread_count(usable_processors())), "-sns", "-nf", "-bs", "1", "--best-of", "1"};
  // The installer ends recognizers by this name before it replaces the program.
  request.name = kProgramName;
  request.limit = Clock::scaled(settings.limit);
  request.keep_bytes = kOutputCap;
  auto run = platform::ChildProcesses::instance().run(request);

  TranscriptionResult result;
  if (!run) {
    result = failed(fmt::format("Execution failed: {}", library::os_message(run.error().error)));
  } else if (run->ending == platform::ChildOutput::Ending::timed_out) {
    result = failed(fmt::format("Transcription timed out ({} limit).", platform::limit_text(request.limit)));
  } else if (run->ending == platform::ChildOutput::Ending::signalled || run->code != 0) {
    result = failed(fmt::format("Whisper command exited with error: {}", library::lossy_utf8(run->err)));
  } else {
    result.text = clean_transcript(library::lossy_utf8(run->out));
  }
  delete_with_retries(file, Clock::scaled(settings.delete_pause));
  return result;
}

}  // namespace kivo::whisper
