// session: export and import of a generated library of about 1 GB (1,000 songs,
// notes, a few hundred pictures and videos) beside Info-ZIP's zip -r / unzip of
// the same folder in the same run. Each side runs as its own process, so its
// peak memory (maximum resident set) is its own. A second library holding one
// large video shows whether memory follows the largest file. Asserts nothing.
//   session [--dir DIR] [--mb 1024] [--big-mb 512] [--keep]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/temp_folders.hpp"
#include "session/export.hpp"
#include "session/import.hpp"
#include "session/staging.hpp"

using namespace kivo;
namespace fs = std::filesystem;

// Main generates the libraries in a work folder, then starts its own executable again with
// --export or --import, so each package operation is measured as a separate process. run()
// launches and times every child, the Info-ZIP tools and sync included, and row() prints each pair
// side by side. The steps depend on their order: both imports read packages written by the exports
// before them. Libraries already in the work folder are reused, while packages and import targets
// are removed before they are written again.
extern char** environ;

namespace {

// The generator comes in by reference, so successive files continue one random sequence instead of
// repeating the same bytes. Zero bytes leaves an empty file.
void write_random(const fs::path& p, std::size_t bytes, std::mt19937_64& rng) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  std::vector<std::uint64_t> buf(1 << 16);
  while (bytes > 0) {
    for (auto& w : buf) w = rng();
    // The buffer holds 65,536 words of 8 bytes, or 524,288 bytes, and the last write is cut to
    // what remains: 1,300,000 bytes go out as 524,288, 524,288 and 251,424.
    std::size_t n = std::min(bytes, buf.size() * sizeof(std::uint64_t));
    out.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(n));
    bytes -= n;
  }
}

void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::uint64_t tree_bytes(const fs::path& root) {
  std::uint64_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) n += e.file_size();
  return n;
}

// 1,000 songs and 200 notes of text; pictures and videos of random bytes (as incompressible as real ones).
void make_library(const fs::path& lib, std::uint64_t target_mb) {
  // The fixed seed gives the same media sizes and bytes for the same target, so separate runs
  // measure equal input.
  std::mt19937_64 rng(38);
  for (int i = 0; i < 1000; ++i) {
    std::string text = "Title: Song " + std::to_string(i) + "\nAuthor: Someone\n\n";
    for (int v = 0; v < 4; ++v) {
      text += "[Verse " + std::to_string(v + 1) + "]\n";
      for (int l = 0; l < 6; ++l) text += "Line " + std::to_string(l) + " of verse " + std::to_string(v) + " sings of grace and peace\n";
      text += "\n";
    }
    write_text(lib / "Songs" / ("Song " + std::to_string(i) + ".txt"), text);
  }
  for (int i = 0; i < 200; ++i) write_text(lib / "Notes" / ("Note " + std::to_string(i) + ".txt"), std::string(1500, 'n'));
  write_text(lib / "bookmarks.json", "[]");
  write_text(lib / "media.json", "{}");
  std::uint64_t budget = target_mb << 20;
  // The text files count towards the budget; if they already fill it, no media is made.
  std::uint64_t used = tree_bytes(lib);
  for (int i = 0; used < budget; ++i) {
    bool video = i % 5 == 4;
    // Every fifth file (i = 4, 9, 14) is a video of 8 to just under 24 MiB; the others take 512
    // KiB to just under 2.5 MiB.
    std::size_t size = video ? (8u << 20) + rng() % (16u << 20) : (512u << 10) + rng() % (2u << 20);
    // Cutting the last file to the remaining budget makes used land exactly on it, which ends the
    // loop.
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, budget - used));
    fs::path p = video ? lib / "Media" / ("clip " + std::to_string(i) + ".mp4") : lib / "Media" / ("photo " + std::to_string(i) + ".jpg");
    // Only the path changes here, not the size: i = 3 gives a photo-sized track, i = 24 a
    // video-sized one.
    if (i % 7 == 3) p = lib / "MediaPlayer" / ("track " + std::to_string(i) + ".mp3");
    write_random(p, size, rng);
    used += size;
  }
}

struct Run {
  double seconds = 0;
  long peak_kib = 0;
  // 0 is success, -1 means the program could not be started, and other values are the exit code or
  // 128 plus the signal number.
  int status = 0;
};

// Runs a program as a child process: its wall time and its own peak resident memory.
Run run(std::vector<std::string> args, const fs::path& cwd = {}) {
  std::vector<char*> argv;
  // These pointers refer to the strings in args, which is taken by value so that they stay
  // writable and alive through the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The folder change applies to the child alone; the benchmark's own working directory stays put.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = -1;
  Run r;
  // The p variant searches PATH, which is how the bare names zip, unzip and sync are found.
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    r.status = -1;
    return r;
  }
  int status = 0;
  struct rusage usage {};
  // wait4 reports usage for this one child, whereas getrusage with RUSAGE_CHILDREN would give the
  // largest of all children so far and hide a smaller later one.
  wait4(pid, &status, 0, &usage);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.peak_kib = usage.ru_maxrss;
  // A child killed by signal 9 gets 137, the convention shells use.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  posix_spawn_file_actions_destroy(&actions);
  return r;
}

// The child sides: one package operation each, in a process of its own.
int child_export(const fs::path& library, const fs::path& dest, const fs::path& tmp) {
  platform::IssuedTempFolders temp(tmp);
  auto staging = session::stage_begin(temp);
  // The comma expression prints the error and then returns 1, which the parent sees as
  // Run::status.
  if (!staging) return std::fprintf(stderr, "%s\n", staging.error().c_str()), 1;
  for (const char* dump : {"indexeddb.json", "localstorage.json"})
    (void)session::stage_write(temp, staging->string(), dump, {std::nullopt, std::string("{}"), false});
  session::ExportRequest req{dest, staging->string(), json{{"app", "KivoDesktop"}}};
  auto r = session::export_package(temp, library, req, {});
  if (!r) return std::fprintf(stderr, "export: %s\n", r.error().c_str()), 1;
  return 0;
}

int child_import(const fs::path& package, const fs::path& library, const fs::path& tmp) {
  platform::IssuedTempFolders temp(tmp);
  auto r = session::import_package(temp, library, package);
  if (!r) return std::fprintf(stderr, "import: %s\n", r.error().c_str()), 1;
  return 0;
}

// Ratios are ours divided by theirs, so below 1 favours kivo: 6 s against 12 s prints x0.50.
void row(const char* what, const Run& ours, const Run& theirs) {
  std::printf("%-8s  kivo %7.2f s %8ld KiB | Info-ZIP %7.2f s %8ld KiB | time x%.2f  memory x%.2f%s\n", what, ours.seconds,
              ours.peak_kib, theirs.seconds, theirs.peak_kib, ours.seconds / theirs.seconds,
              static_cast<double>(ours.peak_kib) / static_cast<double>(theirs.peak_kib),
              ours.status || theirs.status ? "  (a run failed)" : "");
}

}  // namespace

int main(int argc, char** argv) {
  // The child roles are checked before option parsing and need exactly three paths after the flag.
  if (argc == 5 && std::strcmp(argv[1], "--export") == 0) return child_export(argv[2], argv[3], argv[4]);
  if (argc == 5 && std::strcmp(argv[1], "--import") == 0) return child_import(argv[2], argv[3], argv[4]);

  fs::path dir;
  std::uint64_t mb = 1024, big_mb = 512;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--dir" && i + 1 < argc) dir = argv[++i];
    else if (a == "--mb" && i + 1 < argc) mb = std::stoull(argv[++i]);
    else if (a == "--big-mb" && i + 1 < argc) big_mb = std::stoull(argv[++i]);
    else if (a == "--keep") keep = true;
  }
  // The process id keeps simultaneous runs in separate folders.
  if (dir.empty()) dir = fs::temp_directory_path() / ("kivo-bench-session-" + std::to_string(::getpid()));
  // Resolving the link gives an absolute path, so the children start the same binary however this
  // one was called.
  const std::string self = fs::canonical("/proc/self/exe").string();
  const fs::path lib = dir / "a" / "Library";
  const fs::path tmp = dir / "tmp";
  fs::create_directories(tmp);
  // With a library already in --dir, --mb has no effect.
  if (!fs::exists(lib)) make_library(lib, mb);
  std::size_t files = 0;
  std::uint64_t largest = 0;
  for (const auto& e : fs::recursive_directory_iterator(lib))
    if (e.is_regular_file()) ++files, largest = std::max<std::uint64_t>(largest, e.file_size());
  std::printf("library: %zu files, %.0f MiB, largest file %.1f MiB (%s)\n", files, tree_bytes(lib) / 1048576.0,
              largest / 1048576.0, lib.c_str());

  // Export: our package against zip -r with the same media stored and the rest deflated.
  fs::remove(dir / "kivo.kivo");
  // zip -r would update an existing archive rather than start afresh, so the old one has to go.
  fs::remove(dir / "info.zip");
  Run ex = run({self, "--export", lib.string(), (dir / "kivo.kivo").string(), tmp.string()});
  // Running from the parent folder stores entries as Library/... instead of under the full path.
  Run zip = run({"zip", "-r", "-q", "-n", ".jpg:.mp4:.mp3", (dir / "info.zip").string(), "Library"}, lib.parent_path());
  std::printf("packages: kivo %.0f MiB, Info-ZIP %.0f MiB\n", fs::file_size(dir / "kivo.kivo") / 1048576.0,
              fs::file_size(dir / "info.zip") / 1048576.0);

  // Import: into a library of its own (the swap included) against unzip into an empty folder.
  fs::remove_all(dir / "b");
  // unzip asks before overwriting existing files, which would stall the run.
  fs::remove_all(dir / "unzipped");
  Run im = run({self, "--import", (dir / "kivo.kivo").string(), (dir / "b" / "Library").string(), tmp.string()});
  Run unz = run({"unzip", "-q", (dir / "info.zip").string(), "-d", (dir / "unzipped").string()});
  // sync is timed separately because unzip may finish with its data still in the page cache.
  Run sync = run({"sync"});
  row("export", ex, zip);
  row("import", im, unz);
  std::printf("          (the import makes its new library durable before the swap; sync after unzip took %.2f s)\n",
              sync.seconds);

  // Memory against file size: one library with a single large video.
  const fs::path big = dir / "big" / "Library";
  // As above, an existing library is kept and --big-mb is then ignored, though the final line
  // still prints the requested size.
  if (!fs::exists(big)) {
    std::mt19937_64 rng(7);
    write_random(big / "Media" / "long service.mp4", big_mb << 20, rng);
    write_text(big / "Songs" / "one.txt", "one song");
  }
  fs::remove(dir / "big.kivo");
  Run bx = run({self, "--export", big.string(), (dir / "big.kivo").string(), tmp.string()});
  fs::remove_all(dir / "big-in");
  Run bi = run({self, "--import", (dir / "big.kivo").string(), (dir / "big-in" / "Library").string(), tmp.string()});
  std::printf("one %llu MiB file: export %ld KiB, import %ld KiB peak (against %ld / %ld KiB above)\n",
              static_cast<unsigned long long>(big_mb), bx.peak_kib, bi.peak_kib, ex.peak_kib, im.peak_kib);

  // Without --keep the whole work folder is deleted, even one named with --dir.
  if (!keep) fs::remove_all(dir);
  // The exit code is 1 if any export, import, zip or unzip failed, otherwise 0; sync is not
  // counted.
  return ex.status || im.status || zip.status || unz.status || bx.status || bi.status;
}
