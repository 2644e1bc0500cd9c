/*
 * Turns the host's monitor list into the records pages receive and the places output windows take,
 * and follows layout changes while the program runs. DisplayWatcher chains one-shot timers: each
 * posts a check to the app, and the check schedules the next. A check goes past its comparison
 * only when the snapshots differ; it then emits the new list, fits the console and moves the
 * outputs. Display ids are list positions, so an id holds only for the layout it was read from.
 */
#include "output/displays.hpp"

#include <cmath>
#include <limits>

#include "core/clock.hpp"
#include "core/log.hpp"
#include "output/fit.hpp"
#include "output/outputs.hpp"

namespace kivo::output {
using namespace std::chrono_literals;

namespace {
constexpr const char* kModule = "window_cmds";
}

namespace {
Monitors with_primary(std::vector<MonitorInfo> list) {
  Monitors m;
  m.list = std::move(list);
  // The first flagged monitor wins; with none flagged, primary stays empty and the callers below
  // handle that case.
  for (const auto& info : m.list)
    if (info.primary) {
      m.primary = info;
      break;
    }
  return m;
}
}  // namespace

Monitors read_monitors(const WindowHost& host) { return with_primary(host.monitors()); }

Monitors read_monitor_layout(const WindowHost& host) { return with_primary(host.monitor_layout()); }

std::string display_label(const MonitorInfo& m) { return m.name.empty() ? "Unknown Display" : m.name; }

bool same_monitor(const MonitorInfo& a, const MonitorInfo& b) {
  return a.name == b.name && a.geometry.x == b.geometry.x && a.geometry.y == b.geometry.y;
}

json display_list(const Monitors& monitors) {
  json out = json::array();
  for (std::size_t i = 0; i < monitors.list.size(); ++i) {
    const auto& m = monitors.list[i];
    const Rect& g = m.geometry;
    out.push_back({{"id", "monitor-" + std::to_string(i + 1)},
                   {"label", display_label(m)},
                   {"bounds", {{"x", g.x}, {"y", g.y}, {"width", g.width}, {"height", g.height}}},
                   {"scaleFactor", m.scale},
                   {"isPrimary", monitors.primary && same_monitor(m, *monitors.primary)}});
  }
  return out;
}

TypeSpec display_list_type() {
  using A = ArgType;
  // Must list the same keys as display_list builds, so change the two together.
  return TypeSpec{A::list,
                  false,
                  {{"id", A::text},
                   {"label", A::text},
                   {"bounds", A::record, true, "", {{"x", A::i32}, {"y", A::i32}, {"width", A::i32}, {"height", A::i32}}},
                   {"scaleFactor", A::f64},
                   {"isPrimary", A::boolean}}};
}

std::uint64_t monitor_number(std::string_view id) {
  auto dash = id.find('-');
  if (dash == std::string_view::npos) return 1;
  // "monitor-2" gives 2 and "monitor-+3-x" gives 3, but "monitor--2" leaves an empty piece and
  // gives 1.
  std::string_view piece = id.substr(dash + 1);
  if (auto next = piece.find('-'); next != std::string_view::npos) piece = piece.substr(0, next);
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return 1;
  std::uint64_t n = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return 1;
    auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap silently: n * 10 + d fits
    // exactly when n <= (max - d) / 10.
    if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return 1;
    n = n * 10 + d;
  }
  return n;
}

std::optional<MonitorInfo> choose_monitor(const Monitors& monitors, const std::optional<std::string>& id) {
  if (id) {
    std::uint64_t n = monitor_number(*id);
    // Zero is kept from wrapping and names the first monitor, as 1 does. An unreadable id also
    // counts as 1, so only a number past the end reaches the fallbacks: with two monitors,
    // "monitor-3" gives index 2 and falls through.
    std::uint64_t index = n == 0 ? 0 : n - 1;
    if (index < monitors.list.size()) return monitors.list[index];
  }
  if (monitors.primary) {
    for (const auto& m : monitors.list)
      if (!same_monitor(m, *monitors.primary)) return m;
    return monitors.primary;
  }
  if (!monitors.list.empty()) return monitors.list.front();
  return std::nullopt;
}

std::vector<MonitorInfo> extended_monitors(const Monitors& monitors) {
  std::vector<MonitorInfo> out;
  for (const auto& m : monitors.list)
    if (!monitors.primary || !same_monitor(m, *monitors.primary)) out.push_back(m);
  return out;
}

Rect to_logical(const Rect& p, double scale) {
  // A zero, negative or not-a-number scale counts as 1, which avoids a bad division. Each value is
  // rounded by itself: a width of 2560 at scale 1.5 becomes 1707.
  const double s = scale > 0 ? scale : 1.0;
  auto l = [s](int v) { return static_cast<int>(std::lround(v / s)); };
  return {l(p.x), l(p.y), l(p.width), l(p.height)};
}

void reposition_output_windows(App&, WindowHost& host) {
  Monitors monitors = read_monitors(host);
  auto extended = extended_monitors(monitors);
  auto move = [&host](const std::string& label, const MonitorInfo& m) {
    log::info(kModule, "[Monitor Watcher] Moving projection window '{}' to position x: {}, y: {}", label, m.geometry.x,
              m.geometry.y);
    // Full screen is left before the move and entered again after it, so that the window fills the
    // monitor it has just been placed on.
    host.set_fullscreen(label, false);
    host.set_position(label, m.geometry.x, m.geometry.y);
    host.set_fullscreen(label, true);
  };
  // Without a primary every monitor counts as extended, so when neither branch runs the list is
  // empty and the windows stay where they are.
  if (!extended.empty()) {
    log::info(kModule, "[Monitor Watcher] Auto-detecting and repositioning projection screens to extended displays.");
    for (const auto& k : kOutputs) {
      std::string label = output_label(k.type);
      if (!host.exists(label)) continue;
      // With two extended monitors, slot 2 is out of range and shares index 0 with slot 0.
      move(label, extended[k.slot < extended.size() ? k.slot : 0]);
    }
  } else if (monitors.primary) {
    log::info(kModule, "[Monitor Watcher] No extended monitors. Moving projection screens to primary display.");
    for (const auto& k : kOutputs) {
      std::string label = output_label(k.type);
      if (host.exists(label)) move(label, *monitors.primary);
    }
  }
}

std::vector<MonitorSnapshot> monitor_descriptors(const std::vector<MonitorInfo>& monitors) {
  std::vector<MonitorSnapshot> out;
  for (const auto& m : monitors)
    out.push_back({display_label(m), m.scale, m.geometry.x, m.geometry.y, m.geometry.width, m.geometry.height});
  return out;
}

void DisplayWatcher::start() { schedule(); }

void DisplayWatcher::stop() {
  // Set before the cancel, so a callback that has already fired or been posted still sees it.
  // Nothing clears the flag, so a later start does nothing.
  stopped_->store(true);
  timer_.cancel();
}

void DisplayWatcher::schedule() {
  if (stopped_->load()) return;
  // Each check starts a fresh wait, so checks are 2 s plus their own work apart.
  std::weak_ptr<DisplayWatcher> weak = weak_from_this();
  App* app = &app_;
  // The callback holds its own share of the flag and can read it even after the watcher is gone;
  // the weak pointer keeps the timer from prolonging the watcher's life.
  auto stopped = stopped_;
  timer_ = app_.runtime().after(Clock::scaled(2s), [weak, app, stopped] {
    if (stopped->load()) return;
    app->post([weak, stopped] {
      auto self = weak.lock();
      if (!self || stopped->load()) return;
      self->check();
      self->schedule();
    });
  });
}

void DisplayWatcher::check() {
  // Nothing here needs a work area (the fit below reads its own), so a pass that finds the layout
  // unchanged asks the display server nothing.
  Monitors monitors = read_monitor_layout(host_);
  auto now = monitor_descriptors(monitors.list);
  // Read before previous_ is replaced, because the last step needs to know whether this was the
  // first pass.
  const bool first = !previous_.has_value();
  if (!first && *previous_ == now) return;
  // Stored before the announcement, so an emit that throws is logged and not repeated on the next
  // pass.
  previous_ = std::move(now);
  log::info(kModule, "[Monitor Watcher] Display monitor configuration changed.");
  try {
    app_.events().emit("window_display_changed", display_list(monitors));
  } catch (const std::exception&) {
    log::dropped(kModule, "[Monitor Watcher] Emitting window_display_changed", log::Level::debug);
  }
  fit_main_window_to_work_area(app_, host_);
  if (!first) reposition_output_windows(app_, host_);
}

std::shared_ptr<DisplayWatcher> start_display_watcher(App& app, WindowHost& host) {
  auto w = std::make_shared<DisplayWatcher>(app, host);
  // Started only once the shared pointer exists: schedule relies on weak_from_this, which would be
  // empty in the constructor. The first check comes after one full wait, not at once.
  w->start();
  return w;
}

}  // namespace kivo::output
