#pragma once
// Which window may call which host command: the application's capability as
// data, the decision over it, and the scopes of the file, URL-opening, shell
// and HTTP host commands.
//
// Host commands are named "plugin:<plugin>|<command>" (for example
// "plugin:event|listen"). Every other name is an application command.
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace kivo::context {

struct PluginGrant {
  std::string_view plugin;
  std::span<const std::string_view> commands;
};

struct Capability {
  std::span<const std::string_view> windows;  // exact labels
  std::span<const PluginGrant> grants;
  bool has(std::string_view plugin, std::string_view command) const;
  bool covers_window(std::string_view label) const;
};

// The one capability: the console and every output window, the
// application's own pages only. The file plugin grants reading only: pages
// stat and read files the operator dropped; they write nothing through it.
const Capability& app_capability();

enum class PageOrigin { app, other };

// "Command {name} not allowed by ACL"
std::string acl_error(std::string_view command);

// The call decision: a host command passes when it is granted, the window is
// one of the capability's and the page is the application's own; an
// application command passes for any page of the application's own origin,
// in any window; nothing passes for a page of any other origin.
std::expected<void, std::string> check_call(std::string_view command, std::string_view window_label, PageOrigin origin);

// Scopes of the granted host commands.
// fs: the application data folder itself or anything below it.
bool fs_path_allowed(const std::filesystem::path& path, const std::filesystem::path& app_data);
// opener open_url: "mailto:*", "tel:*", "http://*", "https://*".
bool opener_url_allowed(std::string_view url);
// shell open: ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+
bool shell_open_allowed(std::string_view target);
// http fetch: no address is in scope.
bool http_fetch_allowed(std::string_view url);

}  // namespace kivo::context
