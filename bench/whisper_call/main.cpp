// whisper_call: what one transcription call costs around the recognizer, with
// the stand-in recognizer that answers at once: write the WAV, spawn, read
// its output, wait, delete. Beside it, in the same run, a bare posix_spawn
// and wait of /bin/true and of the stand-in itself. Prints p50/p95 in
// microseconds and the ratios; asserts nothing.
//   whisper_call [--calls 200] [--audio-kb 320]
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/runtime.hpp"
#include "platform/temp_folders.hpp"
#include "whisper/transcribe.hpp"

using namespace kivo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// POSIX leaves this declaration to the program. bare_spawn passes it on so that the child runs
// with the benchmark's own environment.
extern char** environ;

namespace {

// One line of the printed table: its label and the samples gathered for it, in microseconds.
struct Row {
  const char* name;
  std::vector<double> us;
  // Sorts the samples in place, then takes the one at index p * n, cut to a whole number and held
  // to the last. With 200 samples p50 is index 100 and p95 index 190. Needs at least one sample.
  double pct(double p) {
    std::sort(us.begin(), us.end());
    return us[std::min(us.size() - 1, static_cast<std::size_t>(p * static_cast<double>(us.size())))];
  }
};

void bare_spawn(const std::string& program, const std::vector<std::string>& args) {
  // Owns the argument strings while argv points into them. It is filled completely before the
  // first pointer is taken, because growing it later would move the strings.
  std::vector<std::string> text{program};
  text.insert(text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Its output goes nowhere, as a bare spawn reads none.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawn takes a path and does not search PATH. A failed start aborts, since timing it
  // would pass for a very fast spawn.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  // Waiting is part of the measured cost and also reaps the child, so no zombies pile up over the
  // run.
  waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  int calls = 200;
  std::size_t audio_kb = 320;
  // Options are read as pairs of name and value. An unknown pair is skipped, and so is a last name
  // with no value after it.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--calls")) calls = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--audio-kb")) audio_kb = static_cast<std::size_t>(std::atol(argv[i + 1]));
  }
  std::random_device rd;
  // The random number keeps runs started side by side in separate folders.
  fs::path root = fs::temp_directory_path() / ("kivo-bench-whisper-" + std::to_string(rd()));
  AppPaths paths{root / "home", root / "appdata", root / "home" / "Documents", root / "resources"};
  fs::path cli = paths.resources / "bin" / "linux" / "whisper-cli";
  fs::path model = paths.app_data / "assets" / "bin" / "ggml-small.en.bin";
  fs::create_directories(cli.parent_path());
  fs::create_directories(model.parent_path());
  fs::copy_file(KIVO_WHISPER_STANDIN, cli);
  std::ofstream(model) << "lmggprint\n Hello world\n";
  {
    // The app and its temporary folders live in this inner scope, so they are gone before the root
    // folder is deleted below.
    QueueMainThread main;
    App app(paths, main, 2);
    app.manage(std::make_shared<platform::IssuedTempFolders>(root / "tmp"));
    // A recording as the page makes it: 16 kHz mono 16-bit PCM.
    const std::uint32_t data = static_cast<std::uint32_t>(audio_kb * 1024);
    std::vector<std::uint8_t> wav;
    // Writes the low bytes of v, least significant first, as WAV wants: put(16000, 4) gives 80 3E
    // 00 00.
    auto put = [&](std::uint32_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) wav.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto tag = [&](const char* t) { wav.insert(wav.end(), t, t + 4); };
    // The first size counts what follows it: 4 bytes of WAVE, 24 of the format chunk, 8 of the
    // data chunk's head, so 36 plus the data. At 320 KiB that is 327716. The rate of 32000 bytes a
    // second is 16000 samples of 2 bytes.
    tag("RIFF"), put(36 + data, 4), tag("WAVE"), tag("fmt "), put(16, 4), put(1, 2), put(1, 2), put(16000, 4),
        put(32000, 4), put(2, 2), put(16, 2), tag("data"), put(data, 4);
    for (std::uint32_t i = 0; i < data; ++i) wav.push_back(static_cast<std::uint8_t>(i * 31));
    const std::vector<std::string> standin_args = {"-m", model.string(), "-f", "/dev/null"};

    // rows and work run in parallel: the timing of work[k] lands in rows[k], so both must keep the
    // same order.
    Row rows[] = {{"bare posix_spawn of /bin/true", {}},
                  {"bare posix_spawn of the stand-in", {}},
                  {"kivo_whisper_transcribe body", {}}};
    std::function<void()> work[] = {
        [] { bare_spawn("/bin/true", {}); },
        [&] { bare_spawn(cli.string(), standin_args); },
        [&] {
          auto r = whisper::transcribe(app, wav);
          if (r.error || r.text != "Hello world") {
            std::fprintf(stderr, "unexpected reply: %s\n", r.error ? r.error->c_str() : r.text.c_str());
            std::exit(1);
          }
        },
    };
    // Warm up, then interleave the three so that they see the same machine.
    for (auto& w : work)
      for (int i = 0; i < 10; ++i) w();
    for (int i = 0; i < calls; ++i)
      for (std::size_t k = 0; k < 3; ++k) {
        auto t0 = Clock::now();
        work[k]();
        // The clock is read before push_back runs, so growth of the vector stays out of this
        // sample.
        rows[k].us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      }
    std::printf("%d calls each, %zu KiB of audio per transcription\n", calls, audio_kb);
    std::printf("%-36s %10s %10s\n", "", "p50 us", "p95 us");
    double p50[3], p95[3];
    for (std::size_t k = 0; k < 3; ++k) {
      p50[k] = rows[k].pct(0.50);
      p95[k] = rows[k].pct(0.95);
      std::printf("%-36s %10.0f %10.0f\n", rows[k].name, p50[k], p95[k]);
    }
    std::printf("call p95 / bare /bin/true p95:      %.2fx (goal: within 3x)\n", p95[2] / p95[0]);
    std::printf("call p95 / bare stand-in p95:       %.2fx\n", p95[2] / p95[1]);
  }
  std::error_code ec;
  // With an error code given, a failed clean-up does not throw after the results are printed.
  fs::remove_all(root, ec);
  return 0;
}
