// A window whose web process ends is loaded again, into the address it was
// given (an output window keeps its projection fragment), and says so in the log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/log.hpp"
#include "desktop.hpp"
#include "host/allocator.hpp"

using namespace kivo;

TEST(WebProcess, AnEndedPageIsLoggedAndLoadedAgain) {
  test::Desktop d;
  std::mutex mu;
  std::vector<std::string> lines;
  auto sink = log::add_sink([&](log::Level, std::string_view, std::string_view m) {
    std::lock_guard lk(mu);
    lines.emplace_back(m);
  });
  ASSERT_TRUE(d.host().create_window(d.window("projection-main", "bridge.html#projection?type=stage")));
  ASSERT_TRUE(d.wait_reports({"projection-main/listening"}));
  d.eval("projection-main", "window.beforeTheEnd = true; true");

  webkit_web_view_terminate_web_process(d.view("projection-main"));
  ASSERT_TRUE(d.run_until([&] {
    return d.eval("projection-main", "String(window.beforeTheEnd) + location.hash") == "\"undefined#projection?type=stage\"";
  })) << "the page was not loaded again";
  // The new page has the bridge again: it hears the core's events (once its listen is in).
  EXPECT_TRUE(d.run_until([&] {
    d.app().events().emit("ping_event", json{{"n", 7}});
    return d.report("projection-main/heard") == json{{"n", 7}};
  }));
  log::remove_sink(sink);
  std::lock_guard lk(mu);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[Host] the web process of window projection-main ended because it was ended on purpose; "
                      "loading kivo://localhost/bridge.html#projection?type=stage again"),
            lines.end());
}

namespace {

// The web processes this test process started and that are still running.
int web_processes() {
  int n = 0;
  std::error_code ec;
  for (auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream children(task.path() / "children");
    for (int pid; children >> pid;) {
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string name;
      std::getline(comm, name);
      if (name.starts_with("WebKitWebProces")) ++n;
    }
  }
  return n;
}

}  // namespace

TEST(WebProcess, WindowsOfOneGroupShareAProcessApartFromTheOthers) {
  test::Desktop d;
  ASSERT_TRUE(d.host().create_window(d.window("main", "bridge.html")));
  ASSERT_TRUE(d.wait_reports({"main/listening"}));
  int before = web_processes();
  const std::vector<std::string> outputs{"projection-main", "projection-stage", "projection-lowerthird"};
  for (const auto& label : outputs) {
    auto w = d.window(label, "bridge.html#projection?type=" + label.substr(11));
    w.process_group = "outputs";
    ASSERT_TRUE(d.host().create_window(w));
  }
  ASSERT_TRUE(d.wait_reports({"projection-main/listening", "projection-stage/listening", "projection-lowerthird/listening"}));
  // A process the engine started and is letting go of may still be counted for a moment.
  EXPECT_TRUE(d.run_until([&] { return web_processes() == before + 1; }))
      << "the three windows of the group did not share one process: " << web_processes() - before << " new web processes";
  for (const auto& label : {"main", "projection-main", "projection-stage", "projection-lowerthird"})
    d.eval(label, "window.beforeTheEnd = true; true");

  // The shared process ends: every window of the group loads again; the console's page stays.
  webkit_web_view_terminate_web_process(d.view("projection-stage"));
  for (const auto& label : outputs)
    ASSERT_TRUE(d.run_until([&] { return d.eval(label, "String(window.beforeTheEnd)") == "\"undefined\""; })) << label;
  EXPECT_EQ(d.eval("main", "String(window.beforeTheEnd)"), "\"true\"");
  EXPECT_TRUE(d.run_until([&] { return web_processes() == before + 1; })) << web_processes() << " web processes";
}

namespace {

// Whether a web process this test process started has the library of this name mapped.
bool web_process_maps(std::string_view library) {
  std::error_code ec;
  for (auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream children(task.path() / "children");
    for (int pid; children >> pid;) {
      std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
      for (std::string line; std::getline(maps, line);)
        if (line.find(library) != std::string::npos) return true;
    }
  }
  return false;
}

}  // namespace

// The allocator tuning reaches this engine's allocator, here and through the extension in the web
// processes; without it a page changing once a second wakes each process ten more times a second.
TEST(WebProcess, TheAllocatorIsTunedHereAndInTheWebProcesses) {
  EXPECT_TRUE(host::tune_allocator()) << "this engine's allocator has none of the settings the tuning sets";
  test::Desktop d([](host::HostOptions& o, const AppPaths&) { o.web_extensions_dir = KIVO_BINARY_DIR "/webkit-extensions"; });
  ASSERT_TRUE(d.host().create_window(d.window("main", "bridge.html")));
  ASSERT_TRUE(d.wait_reports({"main/listening"}));
  EXPECT_TRUE(web_process_maps("libkivo_web_extension.so")) << "the web process did not load the extension";
}
