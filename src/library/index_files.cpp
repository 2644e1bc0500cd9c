#include "library/index_files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/json_limits.hpp"
#include "core/log.hpp"
#include "core/wire.hpp"
#include "library/file_rules.hpp"
#include "platform/confine.hpp"
#include "platform/set_aside.hpp"

namespace kivo::library {
namespace fs = std::filesystem;

namespace {

// Which file at a path this run last wrote or read whole: the file itself
// (device and number) and its size and change time, so that a later change
// by anyone else shows.
struct Stamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::timespec changed{};
  bool operator==(const Stamp& o) const {
    return device == o.device && inode == o.inode && size == o.size && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};

std::optional<Stamp> stamp_of(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Stamp{st.st_dev, st.st_ino, st.st_size, st.st_ctim};
}

// The index files known good in this run.
struct KnownIndexFiles {
  std::mutex mu;
  std::map<fs::path, Stamp> files;

  bool unchanged(const fs::path& file) {
    auto now = stamp_of(file);
    std::lock_guard lk(mu);
    auto it = files.find(file);
    return now && it != files.end() && it->second == *now;
  }
  void note(const fs::path& file) {
    auto now = stamp_of(file);
    std::lock_guard lk(mu);
    if (now) files[file] = *now;
    else files.erase(file);
  }
};

KnownIndexFiles& known_good(App& app) { return *app.ensure_state<KnownIndexFiles>(); }

IndexLook damaged(std::string reason) { return {IndexLook::State::damaged, {}, std::move(reason)}; }

std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "It is a folder, not a file.";
  if (S_ISFIFO(mode)) return "It is a pipe, not a file.";
  if (S_ISSOCK(mode)) return "It is a socket, not a file.";
  return "It is a device, not a file.";
}

bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

}  // namespace

Result<IndexLook> look_at_index(const fs::path& file, bool keep) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) {
    if (errno == ENOENT) return IndexLook{};
    return fail(fmt::format("Could not look at {}: {}", file.filename().string(), os_message(errno)));
  }
  if (S_ISLNK(st.st_mode) && ::stat(file.c_str(), &st) != 0) return damaged("It is a link to nothing.");
  if (!S_ISREG(st.st_mode)) return damaged(kind_of(st.st_mode));
  if (static_cast<std::uint64_t>(st.st_size) > kMaxIndexFileBytes)
    return damaged(fmt::format("It is larger than {}.", platform::size_text(kMaxIndexFileBytes)));

  auto text = platform::read_regular_file(file, kMaxIndexFileBytes);
  if (!text) return fail(fmt::format("Could not read {}: {}", file.filename().string(), text.error()));
  if (blank(*text)) return damaged("It is empty.");
  if (!valid_utf8(*text)) return damaged("It is not UTF-8 text.");
  const JsonLimits limits{kMaxJsonDepth, kMaxIndexFileBytes};
  if (auto why = json_over_limits(*text, limits)) return damaged(*why);
  // The text is only checked: no tree of a large file is built, to be dropped or written out again.
  if (!check_json_bounded(*text, limits)) return damaged("It is not valid JSON.");
  if (!keep) return IndexLook{IndexLook::State::good, {}, {}};
  return IndexLook{IndexLook::State::good, std::move(*text), {}};
}

Result<fs::path> set_aside(App& app, const fs::path& file, const std::string& reason) {
  auto kept = platform::set_aside(file, "damaged");
  if (!kept)
    return fail(fmt::format("{} could not be read ({}) and could not be set aside: {}", file.filename().string(), reason,
                            kept.error()));
  known_good(app).note(file);
  const std::string name = file.filename().string();
  log::warn("library", "[Library] {} could not be read: {} It was kept as {}", name, reason, kept->string());
  app.events().emit("library_file_set_aside", json{{"file", name}, {"keptAs", path_text(*kept)}, {"reason", reason}});
  return *kept;
}

Result<json> load_index(App& app, const fs::path& file) {
  auto look = look_at_index(file, true);
  if (!look) return fail(look.error());
  switch (look->state) {
    case IndexLook::State::absent: return json(nullptr);
    case IndexLook::State::good: {
      known_good(app).note(file);
      // A byte order mark starts a file, never a value inside a message.
      std::string_view text = look->text;
      if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
      json value = wire_json_text(text);
      std::string().swap(look->text);  // the file is held once while the reply is written
      return value;
    }
    case IndexLook::State::damaged: break;
  }
  auto kept = set_aside(app, file, look->reason);
  if (!kept) return fail(kept.error());
  return fail(fmt::format("{} could not be read: {} It was kept as {}, and nothing was taken from it.",
                          file.filename().string(), look->reason, path_text(*kept)));
}

namespace {

// Sets aside a damaged file at `file`, then writes the new one.
Result<void> save_index_with(App& app, const fs::path& file, const std::function<Result<void>()>& write) {
  if (!known_good(app).unchanged(file)) {
    auto look = look_at_index(file, false);
    // A file that cannot even be looked at is left alone, and so is the new list.
    if (!look) return fail(look.error() + "; it was not written over");
    if (look->state == IndexLook::State::damaged) {
      if (auto kept = set_aside(app, file, look->reason); !kept) return fail(kept.error());
    }
  }
  if (auto r = write(); !r) return r;
  known_good(app).note(file);
  return {};
}

}  // namespace

Result<void> save_index(App& app, const fs::path& file, const json& value) {
  return save_index_with(app, file, [&] { return write_indented_json(file, value); });
}

Result<void> save_index_text(App& app, const fs::path& file, std::string_view text) {
  return save_index_with(app, file, [&] { return write_indented_json_text(file, text); });
}

}  // namespace kivo::library
