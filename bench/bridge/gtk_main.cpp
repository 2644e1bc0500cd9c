// The GTK host's side of bench/bridge (run by bench/bridge/run.mjs, not by hand):
//   build/bench/bridge_gtk <page.js> <options JSON>
// The program's own context, window host and console page run in this process on a private X
// server (Xvfb); once the page has its bridge, the measuring function of page.js runs in it with
// the options, and one line of JSON goes to standard output: its answer, plus `memory`, the rise of
// this process's peak resident size (the core is this process) over one file_read_buffer of a file
// of `bigFileMB` MB read by the page, and of the largest file the command answers when that one
// is refused (none with a bigFileMB of 0: bench/semantic runs its page script here that way).
// Nothing here is a test.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "bench/desktop_bench.hpp"
#include "platform/library_paths.hpp"
#include "support/xvfb.hpp"

using namespace kivo;
namespace fs = std::filesystem;
using namespace std::chrono_literals;


int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bridge_gtk <page.js> <options JSON>\n");
    return 2;
  }
  std::ifstream script_in(argv[1]);
  std::stringstream script_text;
  script_text << script_in.rdbuf();
  std::string script = script_text.str();
  // The file's opening comment lines are not part of the function.
  while (script.starts_with("//")) script.erase(0, script.find('\n') + 1);
  json opts = json::parse(argv[2], nullptr, false);
  if (script.empty() || opts.is_discarded()) {
    std::fprintf(stderr, "bridge_gtk: no script or unreadable options\n");
    return 2;
  }

  setenv("GST_PLUGIN_FEATURE_RANK", "fakeaudiosink:512,pulsesink:0,alsasink:0,openalsink:0", 1);
  // The outside services the program asks at start (the Bible catalogue, the update feed) on
  // loopback, where nothing answers, unless the caller named others.
  setenv("VITE_ASSET_CDN_URL", "http://127.0.0.1:9", 0);
  setenv("VITE_UPDATE_FEED_URL", "https://127.0.0.1:9/updates/latest.json", 0);
  test::Xvfb x;
  if (!x.ok()) {
    std::fprintf(stderr, "bridge_gtk: Xvfb did not start\n");
    return 1;
  }
  if (!host::GtkHost::init_toolkit()) return 1;
  test::TempDir root;
  setenv("HOME", (root.path() / "home").c_str(), 1);
  bench::Program p(root.path());

  auto end = std::chrono::steady_clock::now() + 180s;
  while (p.call("return !!window.__kivoHost;") != json(true)) {
    if (std::chrono::steady_clock::now() > end) {
      std::fprintf(stderr, "bridge_gtk: the console page has no bridge\n");
      return 1;
    }
    p.spin(200ms);
  }
  json out = test::call_page(p.view("main"), "return await (" + script + ")(" + opts.dump() + ");", 900s);
  if (out.contains("__error")) {
    std::fprintf(stderr, "bridge_gtk: %s\n", out["__error"].get<std::string>().c_str());
    return 1;
  }

  fs::path slides = platform::library_paths(p.app()).media / "slides";
  fs::create_directories(slides);
  json memory = json::array();
  const int big_mb = opts.value("bigFileMB", 100);
  // A bigFileMB of 0 leaves the memory rows out (a page script measured for another bench).
  for (int mb : {big_mb, -64}) {
    if (big_mb <= 0) break;
    const bool mib = mb < 0;
    const std::size_t size = mib ? std::size_t(-mb) << 20 : std::size_t(mb) * 1000000;
    fs::path file = slides / ("bench-big-" + std::to_string(size) + ".bin");
    {
      std::ofstream f(file, std::ios::binary);
      std::string block(1 << 20, '\7');
      for (std::size_t left = size; left > 0;) {
        std::size_t n = std::min(left, block.size());
        f.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
      }
    }
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    auto before = bench::resident();
    json answer = test::call_page(p.view("main"),
        "try { const b = await window.__kivoHost.invoke('file_read_buffer', { filePath: " + json(file.string()).dump() +
            " }); return { ok: true, chars: b.$bytes.length }; } catch (e) { return { ok: false, error: String(e?.message ?? e) }; }",
        300s);
    auto after = bench::resident();
    answer["what"] = mib ? std::to_string(-mb) + " MiB" : std::to_string(mb) + " MB";
    answer["peakMiB"] = after.second - before.first;
    memory.push_back(answer);
    if (answer.value("ok", false)) break;
  }
  out["memory"] = memory;
  std::printf("%s\n", out.dump().c_str());
  std::fflush(stdout);
  return 0;
}
