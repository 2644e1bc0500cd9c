/*
 * Turns one recording into text by way of a child process. `transcribe` checks the size and the
 * WAV header before it touches the disk, writes the bytes to a new file in the folder kept by the
 * app's TranscribeSettings, finds program and model, runs the program, and judges its output
 * before cleaning it. Once the file is written, the early exits remove it through `give_up` and
 * the path after the run through `delete_with_retries`. Calls share the settings and that folder,
 * whose making a mutex guards; a uuid in the file name keeps their recordings apart.
 */
#include "whisper/transcribe.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/clock.hpp"
#include "core/utf8.hpp"
#include "library/file_rules.hpp"
#include "platform/atomic_file.hpp"
#include "platform/child_processes.hpp"
#include "platform/random.hpp"
#include "platform/temp_folders.hpp"
#include "whisper/locate.hpp"

namespace kivo::whisper {
namespace fs = std::filesystem;

namespace {

// The same number bounds what a run keeps and what `transcript_problem` accepts, so output cut at
// the cap is refused as too long instead of passing as a shortened transcript.
constexpr std::size_t kOutputCap = std::size_t{1} << 20;

// Little-endian fields of a RIFF header.
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  // Each byte is widened before its shift; as a plain int, a high byte of 0x80 or more would be
  // shifted into the sign bit. The caller must make sure that four bytes follow `at`. Bytes 80 3E
  // 00 00 give 0x3E80, which is 16000.
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
bool tag_is(std::span<const std::uint8_t> b, std::size_t at, std::string_view tag) {
  // Nothing here checks the length: the caller must know that `b` holds the whole tag from `at`
  // on.
  return std::equal(tag.begin(), tag.end(), b.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char c, std::uint8_t x) { return static_cast<std::uint8_t>(c) == x; });
}

// "ended by signal SIGSEGV (Segmentation fault)".
std::string signal_text(int sig) {
  // Both calls give null for a number without a name; the text then shows the bare number, or
  // leaves out the description.
  const char* abbrev = ::sigabbrev_np(sig);
  const char* what = ::sigdescr_np(sig);
  std::string name = abbrev ? fmt::format("SIG{}", abbrev) : fmt::format("{}", sig);
  return what ? fmt::format("ended by signal {} ({})", name, what) : fmt::format("ended by signal {}", name);
}

bool is_our_folder(const fs::path& p) {
  struct stat st{};
  // lstat does not follow links, so a symbolic link put in the folder's place does not count as
  // the folder, and neither does a directory of another user.
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// Creates the file exclusively (never through a link or over another file) and writes all of it.
Result<void> write_private_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  // O_CLOEXEC keeps this descriptor out of programs that other threads start meanwhile; mode 0600
  // leaves the recording to its owner.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(library::os_message(errno));
  bool ok = platform::write_all(fd, bytes.data(), bytes.size());
  // Saved now because close may overwrite errno.
  int err = errno;
  // close can be the first to report a failed write, so it counts too, but an earlier error keeps
  // its own message.
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  // A partly written file is removed here, so the caller has nothing to delete after a failure.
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
    // A file that something else has already removed counts as deleted. With a pause of 50 ms,
    // five failed tries take about 250 ms, after which the function gives up without an error.
    if (::unlink(p.c_str()) == 0 || !still_there(p)) return;
    std::this_thread::sleep_for(pause);
  }
}

TranscriptionResult failed(std::string error) { return {"", std::move(error)}; }

// Rust-style Unicode white space, decoded from UTF-8 at `i`; its length, or 0.
std::size_t space_at(std::string_view s, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  // Past the end this yields 0, which matches no continuation byte, so a sequence cut off at the
  // end is no white space and nothing is read beyond the text.
  auto at = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  if (c == 0xc2 && (at(1) == 0x85 || at(1) == 0xa0)) return 2;
  if (c == 0xe1 && at(1) == 0x9a && at(2) == 0x80) return 3;  // U+1680
  if (c == 0xe2 && at(1) == 0x80 && ((at(2) >= 0x80 && at(2) <= 0x8a) || at(2) == 0xa8 || at(2) == 0xa9 || at(2) == 0xaf))
    return 3;                                                   // U+2000–U+200A, U+2028, U+2029, U+202F
  if (c == 0xe2 && at(1) == 0x81 && at(2) == 0x9f) return 3;  // U+205F
  if (c == 0xe3 && at(1) == 0x80 && at(2) == 0x80) return 3;  // U+3000
  return 0;
}

// A control character that no transcript holds (tab and line breaks are text): C0 and C1
// controls and DEL, decoded from valid UTF-8 at `i`; its length, or 0.
std::size_t control_at(std::string_view s, std::size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == '\t' || c == '\n' || c == '\r') return 0;
  if (c < 0x20 || c == 0x7f) return 1;
  // C1 controls are encoded as C2 80 to C2 9F. The same lead byte also starts printable
  // characters, such as C2 A3 for the pound sign, so the second byte decides.
  if (c == 0xc2 && i + 1 < s.size()) {
    const unsigned char d = static_cast<unsigned char>(s[i + 1]);
    if (d >= 0x80 && d <= 0x9f && d != 0x85) return 2;  // U+0085 is a line break
  }
  return 0;
}

}  // namespace

std::optional<std::string> transcript_problem(std::string_view output, std::uint64_t written) {
  // `written` is compared, not the size of `output`, which may be only the part that was kept.
  // Exactly 1048576 bytes still pass.
  if (written > kOutputCap)
    return fmt::format("it ran to {} bytes, more than any utterance's transcript (at most 1 MiB)", written);
  // This has to come before the loop, because `control_at` relies on valid UTF-8. Stepping by
  // single bytes is then harmless: continuation bytes lie in 80 to BF and match none of its tests.
  if (!valid_utf8_text(output)) return "it is not UTF-8 text";
  for (std::size_t i = 0; i < output.size(); ++i)
    if (control_at(output, i)) return "it holds control characters";
  return std::nullopt;
}

TranscribeSettings::~TranscribeSettings() {
  // Every call deletes its own file; the empty folder goes with the app.
  if (folder_) ::rmdir(folder_->c_str());
}

Result<fs::path> TranscribeSettings::folder(const fs::path& root) {
  // Held to the end, so that two first calls at once get the same folder instead of making two.
  std::lock_guard lk(mu_);
  if (folder_ && is_our_folder(*folder_)) return *folder_;
  // A registry of its own: the pages' file commands never reach the speech folder.
  if (!holder_ || holder_->root() != fs::absolute(root).lexically_normal())
    holder_ = std::make_unique<platform::IssuedTempFolders>(root);
  if (folder_) holder_->release(*folder_);
  auto dir = holder_->issue(kSpeechFolderPrefix);
  // On failure `folder_` stays as it was, and the next call checks it and tries again.
  if (!dir) return fail(dir.error());
  folder_ = *dir;
  return *dir;
}

std::optional<std::string> wav_problem(std::span<const std::uint8_t> wav) {
  // The size test comes first because `tag_is` does not check bounds.
  if (wav.size() < 12 || !tag_is(wav, 0, "RIFF") || !tag_is(wav, 8, "WAVE")) return "it has no RIFF/WAVE header";
  // The chunks lie inside what the RIFF header declares, and that inside what came.
  const std::uint64_t declared = std::uint64_t(u32(wav, 4)) + 8;
  // The RIFF size leaves out its own 8 bytes. One second of sound behind a 44-byte header declares
  // 32036, so 32044 bytes must be there; bytes after the declared end are ignored. The sum is 64
  // bits wide and cannot wrap.
  if (declared > wav.size()) return fmt::format("its header declares {} bytes but {} came", declared, wav.size());
  const std::size_t end = static_cast<std::size_t>(declared);
  bool format_seen = false;
  for (std::size_t at = 12; at + 8 <= end;) {
    const std::uint64_t size = u32(wav, at + 4);
    const std::size_t body = at + 8;
    if (tag_is(wav, at, "fmt ")) {
      // 16 bytes are needed because the last field read, the sample width, lies at offsets 14 and
      // 15.
      if (size < 16 || body + size > end) return "its fmt chunk is cut short";
      const unsigned format = u16(wav, body), channels = u16(wav, body + 2), bits = u16(wav, body + 14);
      const std::uint32_t rate = u32(wav, body + 4);
      if (format != 1) return fmt::format("its samples are not PCM (format {})", format);
      if (channels != 1) return fmt::format("it has {} channels", channels);
      if (rate != 16000) return fmt::format("it is sampled at {} Hz", rate);
      if (bits != 16) return fmt::format("its samples have {} bits", bits);
      format_seen = true;
    } else if (tag_is(wav, at, "data")) {
      // The walk ends at the first data chunk, so a fmt chunk behind it would never be checked.
      if (!format_seen) return "its data chunk comes before a fmt chunk";
      if (body + size > end) return fmt::format("its data chunk declares {} bytes but {} follow", size, end - body);
      if (size < 2) return "it holds no samples";
      return std::nullopt;
    }
    // A chunk of 5 bytes whose body starts at 44 puts the next one at 44 + 5 + 1 = 50. Unknown
    // chunks are stepped over in the same way.
    at = body + static_cast<std::size_t>(size) + (size & 1);  // chunks are padded to an even length
  }
  return format_seen ? "it has no data chunk" : "it has no fmt chunk";
}

TranscribeSettings& transcribe_settings(App& app) { return *app.ensure_state<TranscribeSettings>(); }

json to_json(const TranscriptionResult& r) {
  return json{{"text", r.text}, {"error", r.error ? json(*r.error) : json(nullptr)}};
}

unsigned thread_count(std::optional<unsigned> processors) {
  unsigned n = processors.value_or(4);
  // The test for n < 2 keeps the unsigned subtraction from wrapping. 4 processors give 2 threads,
  // 5 give 3, and 12 give 10, cut to 8; an unknown number counts as 4.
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
  // The flags do not count depth: the first closing bracket ends its span, however many were
  // opened. All four marks are ASCII, so none can match inside a longer UTF-8 character.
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
    // A blank is written only when a further character follows, which drops white space at both
    // ends. "[x]\n John  3 \n" becomes "John 3".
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

  if (auto why = wav_problem(wav))
    return failed(fmt::format("The audio is not a 16 kHz mono 16-bit PCM WAV recording: {}", *why));

  auto folder = settings.folder(platform::issued_temp_folders(app).root());
  if (!folder) return failed(fmt::format("Failed to write temporary WAV file: {}", folder.error()));
  const fs::path file = *folder / fmt::format("kivo_whisper_{}.wav", platform::uuid_v4());
  // No `give_up` here: the failed write has already removed its file.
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
  if (!model_present(*model)) {
    // Every place it was looked for, in order.
    std::string places;
    for (const auto& place : whisper_model_places(app))
      places += (places.empty() ? "" : ", nor at: ") + library::path_text(place);
    return give_up(fmt::format("Whisper model not found at: {}", places));
  }

  platform::ChildRun request;
  request.program = *cli;
  // `-nt` and `-np` keep time stamps and the program's own messages out of the output, which is
  // read as the transcript.
  request.args = {"-m", model->string(), "-f", file.string(), "-nt", "-np", "-l", "en",
               "-t", std::to_string(thread_count(usable_processors())), "-sns", "-nf", "-bs", "1", "--best-of", "1"};
  // The installer ends recognizers by this name before it replaces the program.
  request.name = kProgramName;
  // The scaled limit is what the run gets and what the time-out message below names.
  request.limit = Clock::scaled(settings.limit);
  request.keep_bytes = kOutputCap;
  auto run = platform::ChildProcesses::instance().run(request);

  TranscriptionResult result;
  if (!run) {
    result = failed(fmt::format("Execution failed: {}", library::os_message(run.error().error)));
  } else if (run->ending == platform::ChildOutput::Ending::timed_out) {
    result = failed(fmt::format("Transcription timed out ({} limit).", platform::limit_text(request.limit)));
  } else if (run->ending == platform::ChildOutput::Ending::signalled) {
    // A crash names its signal, then whatever the program said before it.
    const std::string said = library::lossy_utf8(run->err);
    result = failed(fmt::format("Whisper command exited with error: {}{}", signal_text(run->code),
                                said.empty() ? "" : ": " + said));
  } else if (run->code != 0) {
    // The program's own words are preferred; the bare exit code is named only when it said
    // nothing.
    const std::string said = library::lossy_utf8(run->err);
    result = failed(fmt::format("Whisper command exited with error: {}",
                                said.empty() ? fmt::format("exit code {}", run->code) : said));
  } else if (auto why = transcript_problem(run->out, run->out_bytes)) {
    // Bytes the recognizer did not mean as words never reach the reference finder.
    result = failed(fmt::format("Whisper output is not a transcript: {}", *why));
  } else {
    result.text = clean_transcript(run->out);
  }
  // Every outcome of the run comes through here, and the text is already in `result`, so the file
  // is no longer needed.
  delete_with_retries(file, Clock::scaled(settings.delete_pause));
  return result;
}

}  // namespace kivo::whisper
