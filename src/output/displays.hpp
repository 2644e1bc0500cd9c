#pragma once
// Monitors as the output windows see them: the list the pages get, the
// monitor an output opens on, the extended monitors outputs move to when the
// layout changes, and the watcher that notices those changes.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "core/window_host.hpp"

namespace kivo::output {

inline constexpr const char* kConsoleLabel = "main";

// The host's monitor list in its own order and the primary monitor, if one is flagged.
struct Monitors {
  std::vector<MonitorInfo> list;
  std::optional<MonitorInfo> primary;
};
Monitors read_monitors(const WindowHost& host);
// The same without the work areas (each left as the monitor's geometry): the display watcher's
// pass every two seconds, which compares names, scales and places only.
Monitors read_monitor_layout(const WindowHost& host);

// The monitor's name, "Unknown Display" when it has none.
std::string display_label(const MonitorInfo& m);
// Same name (two nameless monitors count as equal) and same position; size
// and scale are not compared.
bool same_monitor(const MonitorInfo& a, const MonitorInfo& b);

// DisplayInfo records: {id "monitor-<n>" (n from 1 in list order), label,
// bounds (physical pixels), scaleFactor, isPrimary}.
json display_list(const Monitors& monitors);
// The type of that list, for the rows that answer or announce it.
TypeSpec display_list_type();

// The number a display id names: the piece between its first "-" and the
// next one, digits with an optional leading "+"; 1 for anything else.
std::uint64_t monitor_number(std::string_view id);

// The monitor an output opens on: the one the id names when it lies in the
// list, else the first monitor that is not the primary, else the primary,
// else the first; nothing when the list is empty.
std::optional<MonitorInfo> choose_monitor(const Monitors& monitors, const std::optional<std::string>& id);

// The monitors that are not the primary, in list order; every monitor when
// there is no primary.
std::vector<MonitorInfo> extended_monitors(const Monitors& monitors);

// Logical units of a monitor's own scale (physical / scale), rounded.
Rect to_logical(const Rect& physical, double scale);

// Moves the open output windows to the extended monitors (audience to the
// first, stage to the second, lower third to the third, each falling back to
// the first), or all to the primary when there is none. Window thread.
void reposition_output_windows(App& app, WindowHost& host);

// What the watcher compares from one check to the next.
struct MonitorSnapshot {
  std::string name;
  double scale = 1.0;
  int x = 0, y = 0, width = 0, height = 0;
  // Scale factors compare exactly; one that is not a number equals nothing.
  bool operator==(const MonitorSnapshot&) const = default;
};
std::vector<MonitorSnapshot> monitor_descriptors(const std::vector<MonitorInfo>& monitors);

// Checks the monitors every 2 s (on the clock object): on the first check and
// on every change it announces `window_display_changed`, fits the console
// and, from the second check on, re-seats the open outputs.
class DisplayWatcher : public std::enable_shared_from_this<DisplayWatcher> {
 public:
  DisplayWatcher(App& app, WindowHost& host) : app_(app), host_(host) {}
  void start();
  void stop();
  // One check, on the window thread.
  void check();

 private:
  void schedule();
  App& app_;
  WindowHost& host_;
  std::optional<std::vector<MonitorSnapshot>> previous_;
  std::shared_ptr<std::atomic<bool>> stopped_ = std::make_shared<std::atomic<bool>>(false);
  TimerHandle timer_;
};

// Starts the one watcher of the program; it runs until the process ends.
std::shared_ptr<DisplayWatcher> start_display_watcher(App& app, WindowHost& host);

}  // namespace kivo::output
