#pragma once
// Levelled log. Every line goes to stderr and, once a file is set, to the log
// file in the app data folder. Messages carry their own "[Component]" tag.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <fmt/format.h>

namespace kivo::log {

enum class Level { error = 0, warn = 1, info = 2, debug = 3 };

std::string_view level_name(Level);
// Case-insensitive: "ERROR", "WARN", "DEBUG"; anything else is info.
Level parse_level(std::string_view);

void write(Level, std::string_view module, std::string_view message);

// The log file is kept to a size: past max_bytes it is renamed to ".1" (".1"
// to ".2", ...) and a new one begun; `keep` older files stay.
struct Rotation {
  std::uint64_t max_bytes = 5ull << 20;
  std::size_t keep = 3;
};

// Opens (appending) the log file. Safe to call more than once.
void set_file(const std::filesystem::path&, Rotation rotation = {});
// Stops writing to the file (lines still go to stderr and the sinks).
void close_file();
// Where the program keeps its log: <app data>/logs/kivodex.log.
std::filesystem::path file_in(const std::filesystem::path& app_data);
// Lines at a more verbose level than this are dropped (default: debug to file, info to stderr).
void set_stderr_level(Level);

// Extra sinks, for tests and the page console. Returns an id for remove_sink.
using Sink = std::function<void(Level, std::string_view module, std::string_view message)>;
std::uint64_t add_sink(Sink);
void remove_sink(std::uint64_t);

// For a catch block that goes on after an error: logs what was dropped, its
// exception's text and where ("[Module] <what> failed: <why>"). Call it only
// inside a handler; it never throws.
void dropped(std::string_view module, std::string_view what, Level level = Level::warn) noexcept;

template <class... A>
void error(std::string_view module, fmt::format_string<A...> f, A&&... a) {
  write(Level::error, module, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void warn(std::string_view module, fmt::format_string<A...> f, A&&... a) {
  write(Level::warn, module, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void info(std::string_view module, fmt::format_string<A...> f, A&&... a) {
  write(Level::info, module, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void debug(std::string_view module, fmt::format_string<A...> f, A&&... a) {
  write(Level::debug, module, fmt::format(f, std::forward<A>(a)...));
}

}  // namespace kivo::log
