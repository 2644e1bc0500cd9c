#pragma once
// The output commands on a headless app: the fake window host with the
// monitors a test sets, the real dispatcher and event bus, and what the pages heard.
#include <chrono>
#include <future>
#include <thread>

#include "core/clock.hpp"
#include "core/log.hpp"
#include "output/commands.hpp"
#include "support/fake_windows.hpp"
#include "support/test_app.hpp"

namespace kivo::test {

// Every log line written while it lives.
struct LogLines {
  LogLines() {
    id = log::add_sink([this](log::Level, std::string_view, std::string_view m) {
      std::lock_guard lk(mu);
      lines.emplace_back(m);
    });
  }
  ~LogLines() { log::remove_sink(id); }
  int count(std::string_view part) {
    std::lock_guard lk(mu);
    int n = 0;
    for (auto& l : lines) n += l.find(part) != std::string::npos;
    return n;
  }
  std::uint64_t id;
  std::mutex mu;
  std::vector<std::string> lines;
};

// Runs the clock object's timers at a fraction of their designed length for one test.
struct ScaledClock {
  explicit ScaledClock(double s) : before(Clock::scale()) { Clock::set_scale(s); }
  ~ScaledClock() { Clock::set_scale(before); }
  double before;
};

class OutputFixture {
 public:
  OutputFixture() : pages(t.app()) {
    t.app().dispatcher().add(output_commands());
    t.app().set_windows(&host);
  }
  ~OutputFixture() { t.app().set_windows(nullptr); }

  App& app() { return t.app(); }
  Result<json> invoke(const std::string& name, json args = json::object(), const std::string& window = "main") {
    auto r = t.invoke(name, std::move(args), window);
    sync();
    return r;
  }
  // Waits until the window thread has run everything posted so far (twice,
  // for work that posts more work).
  void sync() {
    for (int i = 0; i < 2; ++i) {
      std::promise<void> done;
      t.main().post([&] { done.set_value(); });
      done.get_future().wait();
    }
  }
  // Polls cond on the window thread's results for up to 10 s (a wait for a state, not a time).
  bool wait_for(const std::function<bool()>& cond) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      sync();
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return cond();
  }

  TestApp t;
  FakeWindows host;
  PageRecorder pages;
};

}  // namespace kivo::test
