/*
 * Decides from fixed tables whether a page may make a call, and which paths and addresses the
 * granted commands may reach. check_call sorts a name into application or host command, then asks
 * the single Capability about the window and the command. The scope checks further down are
 * separate: check_call does not run them, so a granted command still needs its own scope applied
 * to its argument. The tables and the capability are static, because Capability holds only views
 * into them.
 */
#include "context/acl.hpp"
#include "context/wildcard.hpp"

#include <regex>
#include <string>
#include <vector>

#include "output/displays.hpp"
#include "output/outputs.hpp"

namespace kivo::context {

namespace {

// The console and each output window of the table, by label.
std::span<const std::string_view> app_windows() {
  // Output labels are built at run time, so this static vector owns the strings that the views
  // below refer to.
  static const std::vector<std::string> labels = [] {
    std::vector<std::string> l{output::kConsoleLabel};
    for (const auto& k : output::kOutputs) l.push_back(output::output_label(k.type));
    return l;
  }();
  // Built once labels is complete, because a vector that still grew could move its strings and
  // leave the views dangling. Both are static so the returned span stays valid.
  static const std::vector<std::string_view> views(labels.begin(), labels.end());
  return views;
}

constexpr std::string_view kApp[] = {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
                                     "supports_multiple_windows", "version", "host_version"};
constexpr std::string_view kDialog[] = {"message", "open", "save"};
constexpr std::string_view kEvent[] = {"emit", "emit_to", "listen", "unlisten"};
// Reading only (no copy_file, create, mkdir, remove, rename, truncate,
// ftruncate, write, write_file, write_text_file). "open" opens for reading.
constexpr std::string_view kFs[] = {"exists",         "fstat",     "lstat",
                                    "open",           "read",      "read_dir",
                                    "read_file",      "read_text_file", "read_text_file_lines",
                                    "read_text_file_lines_next", "seek", "stat",
                                    "unwatch",        "watch"};
// These grants let the calls through check_call, but http_fetch_allowed then accepts no address.
constexpr std::string_view kHttp[] = {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"};
constexpr std::string_view kImage[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view kMenu[] = {"append",
                                      "create_default",
                                      "get",
                                      "insert",
                                      "is_checked",
                                      "is_enabled",
                                      "items",
                                      "new",
                                      "popup",
                                      "prepend",
                                      "remove",
                                      "remove_at",
                                      "set_accelerator",
                                      "set_as_app_menu",
                                      "set_as_help_menu_for_nsapp",
                                      "set_as_window_menu",
                                      "set_as_windows_menu_for_nsapp",
                                      "set_checked",
                                      "set_enabled",
                                      "set_icon",
                                      "set_text",
                                      "text"};
// The address given to open_url has its own scope in opener_url_allowed.
constexpr std::string_view kOpener[] = {"open_url", "reveal_item_in_dir"};
constexpr std::string_view kPath[] = {"basename", "dirname", "extname", "is_absolute",
                                      "join",     "normalize", "resolve", "resolve_directory"};
constexpr std::string_view kResources[] = {"close"};
// The target is judged by shell_open_allowed, which asks for more than the opener patterns do.
constexpr std::string_view kShell[] = {"open"};
constexpr std::string_view kTray[] = {"get_by_id",  "new",         "remove_by_id", "set_icon",
                                      "set_icon_as_template",      "set_icon_with_as_template",
                                      "set_menu",   "set_show_menu_on_left_click", "set_temp_dir_path",
                                      "set_title",  "set_tooltip", "set_visible"};
constexpr std::string_view kWebview[] = {"get_all_webviews", "internal_toggle_devtools", "webview_position",
                                         "webview_size"};
constexpr std::string_view kWindow[] = {"activity_name",
                                        "available_monitors",
                                        "current_monitor",
                                        "cursor_position",
                                        "get_all_windows",
                                        "inner_position",
                                        "inner_size",
                                        "internal_toggle_maximize",
                                        "is_always_on_top",
                                        "is_closable",
                                        "is_decorated",
                                        "is_enabled",
                                        "is_focused",
                                        "is_fullscreen",
                                        "is_maximizable",
                                        "is_maximized",
                                        "is_minimizable",
                                        "is_minimized",
                                        "is_resizable",
                                        "is_visible",
                                        "monitor_from_point",
                                        "outer_position",
                                        "outer_size",
                                        "primary_monitor",
                                        "scale_factor",
                                        "scene_identifier",
                                        "theme",
                                        "title"};

// A command list takes effect only through a row here; a list without a row grants nothing. The
// rows hold spans, so the lists must keep static storage.
constexpr PluginGrant kGrants[] = {
    {"app", kApp},       {"dialog", kDialog}, {"event", kEvent},   {"fs", kFs},
    {"http", kHttp},     {"image", kImage},   {"menu", kMenu},     {"opener", kOpener},
    {"path", kPath},     {"resources", kResources}, {"shell", kShell}, {"tray", kTray},
    {"webview", kWebview}, {"window", kWindow},
};

// "*" is any run of characters; everything else matches itself.
bool wildcard(std::string_view pat, std::string_view s) { return wildcard_match(pat, s); }

}  // namespace

// Both names must match exactly, including case. The search goes on after a row of the same plugin
// without the command, so two rows for one plugin would add up.
bool Capability::has(std::string_view plugin, std::string_view command) const {
  for (const auto& g : grants)
    if (g.plugin == plugin)
      for (auto c : g.commands)
        if (c == command) return true;
  return false;
}

// Labels are compared whole, without wildcards, so a new window is covered only once its exact
// label is in the table.
bool Capability::covers_window(std::string_view label) const {
  for (auto w : windows)
    if (w == label) return true;
  return false;
}

// Built on the first call and shared from then on; callers may keep the reference for the life of
// the program.
const Capability& app_capability() {
  static const Capability cap{app_windows(), kGrants};
  return cap;
}

std::string acl_error(std::string_view command) { return "Command " + std::string(command) + " not allowed by ACL"; }

// For "plugin:event|listen" the prefix is cut off, the rest splits at the bar into "event" and
// "listen", and both the window and the pair must be in the capability. Each refusal carries the
// same text, so the caller does not learn which test failed.
std::expected<void, std::string> check_call(std::string_view command, std::string_view window_label, PageOrigin origin) {
  constexpr std::string_view prefix = "plugin:";
  const bool host_command = command.starts_with(prefix);
  if (!host_command) {
    // Application commands are judged by origin alone; the window label plays no part here.
    if (origin == PageOrigin::app) return {};
    return std::unexpected(acl_error(command));
  }
  const std::string_view rest = command.substr(prefix.size());
  const auto bar = rest.find('|');
  // A host command without a bar, such as "plugin:event", names no command and is refused. Only
  // the first bar splits, so a second one stays in the command name and matches no entry.
  if (bar == std::string_view::npos || origin != PageOrigin::app) return std::unexpected(acl_error(command));
  const auto& cap = app_capability();
  if (cap.covers_window(window_label) && cap.has(rest.substr(0, bar), rest.substr(bar + 1))) return {};
  return std::unexpected(acl_error(command));
}

// Compares path components without touching the disk, so the path need not exist. Relative paths
// are refused on either side, as they have no fixed place to compare.
bool fs_path_allowed(const std::filesystem::path& path, const std::filesystem::path& app_data) {
  if (!path.is_absolute() || !app_data.is_absolute()) return false;
  // Normalizing comes before comparing so that ".." is resolved first: with the root /data/app,
  // the path /data/app/../other becomes /data/other and fails at its last component.
  const auto p = path.lexically_normal();
  auto root = app_data.lexically_normal();
  if (root.has_filename() == false) root = root.parent_path();  // drop a trailing "/"
  auto pi = p.begin();
  // Walks the root and expects the path to begin with the same components. Whole names are
  // compared, so /data/app2 does not pass for /data/app as it would with a string prefix; the root
  // itself passes.
  for (auto ri = root.begin(); ri != root.end(); ++ri, ++pi) {
    if (ri->empty()) continue;
    if (pi == p.end() || *pi != *ri) return false;
  }
  return true;
}

bool opener_url_allowed(std::string_view url) {
  for (std::string_view pat : {"mailto:*", "tel:*", "http://*", "https://*"})
    if (wildcard(pat, url)) return true;
  return false;
}

bool shell_open_allowed(std::string_view target) {
  static const std::regex re(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  return std::regex_search(target.begin(), target.end(), re);
}

bool http_fetch_allowed(std::string_view) { return false; }

}  // namespace kivo::context
