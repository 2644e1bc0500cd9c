#pragma once
// What the browser-tab commands share: the web-address check, the per-tab
// back/forward history and the placement origin. The history functions are
// plain code over one locked map, so they can be checked without windows.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kivo {
class App;
class WindowHost;
}

namespace kivo::browser {

inline constexpr const char* kTabPrefix = "browser-tab-";
inline constexpr const char* kDefaultHomeUrl = "https://duckduckgo.com/";

inline std::string tab_label(std::string_view id) { return kTabPrefix + std::string(id); }
inline bool is_tab_label(std::string_view label) { return label.starts_with(kTabPrefix); }

// An absolute http or https address, trimmed, with scheme and host in lower
// case and an empty path written as "/"; nullopt for anything else.
std::optional<std::string> web_url(std::string_view text);
// web_url(text), or home when text is not a web address.
std::string parse_browser_url(std::string_view text, const std::string& home);

struct BrowserHistory {
  std::vector<std::string> entries;
  std::size_t index = 0;
  bool replace_next = false;  // the current page has not finished loading
  bool skip_next = false;     // a back/forward step is under way

  bool can_go_back() const { return index > 0; }
  bool can_go_forward() const { return index + 1 < entries.size(); }
};

struct Flags {
  bool can_go_back = false, can_go_forward = false;
  bool operator==(const Flags&) const = default;
};

// One step taken: where it leads and what was there before, to undo it.
struct Step {
  std::string target;
  Flags flags;
  BrowserHistory before;
};

// The pure rules, on one history.
Flags record(BrowserHistory& h, const std::string& url);
void clear_pending(BrowserHistory& h);
// nullopt when the step would leave the list.
std::optional<Step> step(BrowserHistory& h, int delta);

// Every tab's history, by tab id, under one lock held only while the map is
// read or changed.
class HistoryRegistry {
 public:
  Flags record(const std::string& id, const std::string& url);
  void clear_pending(const std::string& id);
  std::optional<Step> step(const std::string& id, int delta);
  // Puts a step back when the window refused to go there.
  void undo(const std::string& id, const Step& s);
  void forget(const std::string& id);
  std::optional<BrowserHistory> get(const std::string& id) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, BrowserHistory> tabs_;
};

// The program's state for browser tabs.
struct BrowserState {
  HistoryRegistry history;
  std::mutex mu;
  std::string home = kDefaultHomeUrl;
  // The tab last placed and where, in logical pixels relative to the console's
  // client area; the tab follows the console when it moves.
  struct Placement {
    std::string id;
    double x = 0, y = 0, width = 0, height = 0;
  };
  std::optional<Placement> placed;
  bool watching_console = false;

  std::string home_url() {
    std::lock_guard lk(mu);
    return home;
  }
};

BrowserState& browser_state(App& app);

// The console's client-area corner in logical pixels: its physical position
// divided by its scale factor.
struct Origin {
  double x = 0, y = 0;
};
Result<Origin> browser_origin(const WindowHost& host, const std::string& console, double viewport_height);

}  // namespace kivo::browser
