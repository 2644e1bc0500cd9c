/*
 * Deletes old files from two cache folders with one shared loop, prune, whose Cleaner argument
 * picks the rules on links, age and logging. The public functions find the folder, return early
 * when it does not exist and pass the time to measure against. Two hourly jobs call them: the
 * library's is scheduled on each call, the remote's once per stored CleanerStarted.
 */
#include "media/cleanup.hpp"

#include <sys/stat.h>

#include <atomic>
#include <system_error>

#include "core/clock.hpp"
#include "core/log.hpp"
#include "library/file_rules.hpp"
#include "media/folders.hpp"

namespace kivo::media {
namespace fs = std::filesystem;
using std::chrono::system_clock;

namespace {

enum class Cleaner { library, remote };

// Keeps the nanoseconds, since the remote rule in old_enough counts fractions of a second.
system_clock::time_point mtime_of(const struct stat& st) {
  return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// At an age of 86400.5 seconds the library's rule floors to 86400, which is not above the limit,
// so the file stays; the remote's rule removes it. At 86401 seconds both remove it.
bool old_enough(system_clock::duration age, Cleaner who) {
  if (who == Cleaner::library) return std::chrono::floor<std::chrono::seconds>(age) > kCacheMaxAge;
  return age > kCacheMaxAge;
}

// The entry's own times as the listing has them; for the phone server's
// cleaner the entry must name a file through its links, for the library's it
// must be a plain file itself.
std::size_t prune(const fs::path& folder, system_clock::time_point now, Cleaner who) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    if (who == Cleaner::library) log::error("library", "[MediaCleanup] Failed to read cache dir: {}", ec.message());
    return 0;
  }
  std::size_t removed = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& entry = it->path();
    struct stat own{};
    if (::lstat(entry.c_str(), &own) != 0) continue;
    if (who == Cleaner::library) {
      if (!S_ISREG(own.st_mode)) continue;
    } else {
      // The link's target only decides whether the entry counts as a file; the age still comes
      // from the link's own time. A fresh link to an old file therefore stays, and so does a
      // dangling link, because stat fails on it.
      struct stat target{};
      if (::stat(entry.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) continue;
    }
    auto written = mtime_of(own);
    if (written > now || !old_enough(now - written, who)) continue;
    if (auto r = library::unlink_entry(entry); r) {
      ++removed;
    } else if (who == Cleaner::library) {
      log::error("library", "[MediaCleanup] Failed to delete {}: {}", entry.string(), r.error());
    }
  }
  if (removed > 0) {
    log::info(who == Cleaner::library ? "library" : "remote", "[MediaCleanup] Cleaned up {} old media files.",
              removed);
  }
  return removed;
}

struct CleanerStarted {
  std::atomic<bool> started{false};
};

}  // namespace

std::size_t prune_media_cache(App& app, system_clock::time_point now) {
  fs::path folder = media_cache_dir(platform::library_paths(app));
  std::error_code ec;
  // Ends the pass here for a missing folder, which prune would otherwise log as a read error.
  if (!fs::exists(fs::status(folder, ec))) return 0;
  return prune(folder, now, Cleaner::library);
}

std::size_t prune_media_cache(App& app) { return prune_media_cache(app, system_clock::now()); }

std::size_t prune_remote_upload_cache(App& app, system_clock::time_point now) {
  fs::path folder = upload_cache_dir(app);
  std::error_code ec;
  if (!fs::exists(fs::status(folder, ec))) return 0;
  return prune(folder, now, Cleaner::remote);
}

std::size_t prune_remote_upload_cache(App& app) { return prune_remote_upload_cache(app, system_clock::now()); }

void start_media_cleanup_job(App& app) {
  log::info("library", "[MediaCleanup] Starting background media cleanup job (hourly)...");
  App* a = &app;
  // The job keeps a bare pointer, so the App must outlive every run.
  app.runtime().every(std::chrono::milliseconds(0), Clock::scaled(kCachePeriod), [a] { prune_media_cache(*a); });
}

void ensure_upload_cache_cleaner(App& app) {
  // exchange returns the previous value, so of several simultaneous callers just one sees false
  // and schedules the job.
  if (app.ensure_state<CleanerStarted>()->started.exchange(true)) return;
  App* a = &app;
  app.runtime().every(std::chrono::milliseconds(0), Clock::scaled(kCachePeriod),
                      [a] { prune_remote_upload_cache(*a); });
}

}  // namespace kivo::media
