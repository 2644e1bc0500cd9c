/*
 * Formats each log line once and sends it to stderr, to a size-limited file and to registered
 * sinks. One process-wide state holds the file, its running size, the stderr threshold and the
 * sinks, and a single mutex guards it. Writing takes that mutex for stderr and the file, rotating
 * first when the line would not fit, then calls the sinks after releasing it. Until a file is set,
 * or when it cannot be opened, lines still reach stderr and the sinks.
 */
#include "core/log.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <map>
#include <mutex>

namespace kivo::log {
namespace {

struct State {
  std::mutex mu;
  std::FILE* file = nullptr;
  std::filesystem::path path;
  std::uint64_t size = 0;
  Rotation rotation;
  Level stderr_level = Level::info;
  std::map<std::uint64_t, Sink> sinks;
  std::uint64_t next_id = 1;
};

State& state() {
  static State* s = new State;  // lives until exit; loggers may run during teardown
  return *s;
}

std::string timestamp() {
  using namespace std::chrono;
  auto now = system_clock::now();
  auto t = system_clock::to_time_t(now);
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return fmt::format("{}.{:03}", buf, ms);
}

// The caller holds the mutex. Appending keeps what earlier runs wrote, so the size starts from the
// length on disk and the limit counts those bytes too.
void open_file(State& s) {
  s.file = std::fopen(s.path.c_str(), "a");
  std::error_code ec;
  auto n = std::filesystem::file_size(s.path, ec);
  s.size = ec ? 0 : n;
}

// kivodex.log becomes kivodex.log.1, .1 becomes .2, ...; the oldest goes.
void rotate(State& s) {
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
  std::error_code ec;
  auto numbered = [&](std::size_t k) {
    auto p = s.path;
    p += "." + std::to_string(k);
    return p;
  };
  std::filesystem::remove(numbered(s.rotation.keep), ec);
  // Goes from the highest number down so that no rename overwrites a file still to be moved: with
  // keep 3, .2 becomes .3, then .1 becomes .2. Missing files only set ec, which is ignored.
  for (std::size_t k = s.rotation.keep; k > 1; --k) std::filesystem::rename(numbered(k - 1), numbered(k), ec);
  if (s.rotation.keep > 0) std::filesystem::rename(s.path, numbered(1), ec);
  else std::filesystem::remove(s.path, ec);
  open_file(s);
}

}  // namespace

std::string_view level_name(Level l) {
  switch (l) {
    case Level::error: return "ERROR";
    case Level::warn: return "WARN";
    case Level::info: return "INFO";
    case Level::debug: return "DEBUG";
  }
  return "INFO";
}

Level parse_level(std::string_view s) {
  std::string up;
  for (char c : s) up.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c));
  if (up == "ERROR") return Level::error;
  if (up == "WARN") return Level::warn;
  if (up == "DEBUG") return Level::debug;
  return Level::info;
}

void write(Level level, std::string_view module, std::string_view message) {
  auto& s = state();
  std::string line = fmt::format("{} {:5} {}: {}\n", timestamp(), level_name(level), module, message);
  std::map<std::uint64_t, Sink> sinks;
  {
    std::lock_guard lk(s.mu);
    // Lower values are more severe: at info (2), debug (3) is left out here but still goes to the
    // file and the sinks.
    if (level <= s.stderr_level) {
      std::fwrite(line.data(), 1, line.size(), stderr);
    }
    if (s.file) {
      // With a limit of 100, a 20-byte line fits after 80 bytes but rotates after 90. An empty
      // file takes a line of any length, as rotating it would gain nothing.
      if (s.size > 0 && s.size + line.size() > s.rotation.max_bytes) rotate(s);
      if (s.file) {
        std::fwrite(line.data(), 1, line.size(), s.file);
        std::fflush(s.file);
        s.size += line.size();
      }
    }
    // Sinks run from a copy, outside the lock, because the mutex is not recursive: a sink that
    // logs or removes itself would otherwise deadlock.
    sinks = s.sinks;
  }
  for (auto& [id, sink] : sinks) sink(level, module, message);
}

void set_file(const std::filesystem::path& p, Rotation rotation) {
  auto& s = state();
  std::error_code ec;
  std::filesystem::create_directories(p.parent_path(), ec);
  std::lock_guard lk(s.mu);
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
  s.path = p;
  s.rotation = rotation;
  open_file(s);
}

void close_file() {
  auto& s = state();
  std::lock_guard lk(s.mu);
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
  s.path.clear();
}

std::filesystem::path file_in(const std::filesystem::path& app_data) { return app_data / "logs" / "kivodex.log"; }

void set_stderr_level(Level l) {
  auto& s = state();
  std::lock_guard lk(s.mu);
  s.stderr_level = l;
}

std::uint64_t add_sink(Sink sink) {
  auto& s = state();
  std::lock_guard lk(s.mu);
  auto id = s.next_id++;
  s.sinks.emplace(id, std::move(sink));
  return id;
}

void remove_sink(std::uint64_t id) {
  auto& s = state();
  std::lock_guard lk(s.mu);
  s.sinks.erase(id);
}

}  // namespace kivo::log

namespace kivo::log {

void dropped(std::string_view module, std::string_view what, Level level) noexcept {
  try {
    std::string why = "an unknown error";
    if (auto e = std::current_exception()) {
      try {
        // Rethrowing is how the stored exception's type, and so its text, is reached.
        std::rethrow_exception(e);
      } catch (const std::exception& ex) {
        why = ex.what();
      } catch (...) {
        // Not a standard exception: it has no text of its own.
      }
    }
    write(level, module, fmt::format("{} failed: {}", what, why));
  } catch (...) {
    // The log itself failed (no memory for the line); nothing is left to tell.
  }
}

}  // namespace kivo::log
