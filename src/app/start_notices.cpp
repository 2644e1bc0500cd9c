/*
 * Words the notices of the start and keeps them in one list that belongs to the App. The functions
 * that word a notice only build it from a report of the database, library or settings code;
 * add_start_notice is what stores it. The console reads the list through the startup_get_notices
 * command, which leaves it unchanged, so asking again gives the same notices.
 */
#include "app/start_notices.hpp"

#include <algorithm>
#include <mutex>

#include "bible/markers.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace kivo {

namespace {

using A = ArgType;

// Both the writer and the reader reach this through ensure_state, so neither needs the other to
// have run first. Hold mu for any access to list.
struct Notices {
  std::mutex mu;
  std::vector<StartNotice> list;
};

// "1 setting", "3 settings".
std::string count_of(std::int64_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

// SQLite's findings can run long (a quick check lists every page it doubts).
std::string shortened(std::string text, std::size_t limit = 240) {
  if (text.size() <= limit) return text;
  // The limit counts bytes, so the cut moves back while it stands on a UTF-8 continuation byte.
  // With a two-byte letter at bytes 239 and 240 and a limit of 240, the cut becomes 239 and the
  // whole letter is dropped.
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
  text.resize(cut);
  return text + "…";
}

Result<json> startup_get_notices(Call& c) {
  json out = json::array();
  for (const auto& n : start_notices(c.app()))
    out.push_back({{"title", n.title}, {"message", n.message}, {"keptAs", n.kept_as.string()}});
  return out;
}

}  // namespace

void add_start_notice(App& app, StartNotice notice) {
  auto n = app.ensure_state<Notices>();
  std::lock_guard lk(n->mu);
  n->list.push_back(std::move(notice));
}

std::vector<StartNotice> start_notices(App& app) {
  auto n = app.ensure_state<Notices>();
  std::lock_guard lk(n->mu);
  // The copy is made before the lock is released, so callers can walk it freely.
  return n->list;
}

// Builds the message piece by piece, leaving out what does not apply. Three settings and one
// bookmark, for example, give "Recovered from it: 3 settings, 1 bookmark."
StartNotice damaged_database_notice(const db::DamagedDatabase& damaged, bool kjv_in_place) {
  const auto& r = damaged.recovered;
  std::string message = fmt::format(
      "Kivodex could not read its database, so it started on a new one. The damaged file was kept, not deleted: {}.",
      damaged.kept_as.string());
  std::vector<std::string> back;
  // The program's own records among them (which repairs have run) are no settings of the operator's.
  const auto settings = std::count_if(r.setting_keys.begin(), r.setting_keys.end(), [](const std::string& k) { return !bible::is_marker_key(k); });
  // When only marker rows came back the count is 0 and settings are not mentioned.
  if (settings > 0) back.push_back(count_of(settings, "setting", "settings"));
  if (!r.versions.empty())
    back.push_back(fmt::format("{} ({})", r.versions.size() == 1 ? "the Bible version" : "the Bible versions", fmt::join(r.versions, ", ")));
  // One count covers both kinds, so the singular has to name both too.
  if (r.presentations > 0) back.push_back(count_of(r.presentations, "presentation or slide", "presentations and slides"));
  if (r.bookmarks > 0) back.push_back(count_of(r.bookmarks, "bookmark", "bookmarks"));
  // Tells three outcomes apart: something came back, the file could not be read at all, or it
  // could be read but held nothing that came back.
  if (!back.empty()) {
    message += fmt::format(" Recovered from it: {}.", fmt::join(back, ", "));
  } else if (!r.readable) {
    message += " Nothing in it could be read, so the settings start from their defaults.";
  } else {
    message += " Nothing of the settings, Bible versions, presentations or bookmarks in it could be read back, so the settings start from their defaults.";
  }
  if (!r.lost_versions.empty())
    message += fmt::format(" Not recovered, because part of their text was unreadable: {}; install or import {} again.",
                           fmt::join(r.lost_versions, ", "), r.lost_versions.size() == 1 ? "it" : "them");
  // For an unreadable file the sentence above already says that nothing was read, so the problem
  // is left out.
  if (!r.problem.empty() && r.readable) message += fmt::format(" Copying from it stopped: {}.", shortened(r.problem));
  if (kjv_in_place) message += " The King James Version is in place from the program's own copy.";
  message += fmt::format(" (SQLite reported: {})", shortened(damaged.damage, 160));
  return {"The database was damaged", message, damaged.kept_as};
}

StartNotice moved_aside_notice(const platform::MovedAside& moved) {
  return {"A file was in the place of a library folder",
          fmt::format("{} was a file, not a folder. It was moved to {} and a new, empty folder was made in its place.",
                      moved.from.string(), moved.to.string()),
          moved.to};
}

StartNotice unreadable_record_notice(const settings::SetAsideRecord& record) {
  // An empty path means that no copy of the record exists, and the operator is told so.
  std::string where = record.kept_as.empty() ? std::string("Its text could not be kept.")
                                             : fmt::format("Its text was kept in {}.", record.kept_as.string());
  return {"The stored settings could not be read",
          fmt::format("The settings stored under \"{}\" could not be read ({}), so they start from their defaults. {}", record.key,
                      shortened(record.reason), where),
          record.kept_as};
}

// The field names in the type must match the keys that startup_get_notices writes.
std::vector<CommandDef> start_notice_commands() {
  return {
      {"startup_get_notices", Kind::window_thread, startup_get_notices, ArgList{},
       TypeSpec{A::list, false, {{"title", A::text}, {"message", A::text}, {"keptAs", A::text}}}},
  };
}

}  // namespace kivo
