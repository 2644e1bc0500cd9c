// The upload cache clean-up: ages with set file times, entry kinds, logs and
// the hourly job on the clock object.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <thread>

#include "core/clock.hpp"
#include "library/library_app.hpp"
#include "media/cleanup.hpp"
#include "media/folders.hpp"

using namespace kivo;
using kivo::test::LibraryApp;
using kivo::test::write_file;
namespace fs = std::filesystem;
using std::chrono::system_clock;
using namespace std::chrono_literals;

namespace {

// Sets a file's (or a link's own) modification time.
void set_mtime(const fs::path& p, system_clock::time_point when) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

}  // namespace

TEST(MediaCleanup, AgesAndEntryKinds) {
  LibraryApp t;
  fs::path cache = media::upload_cache_dir(t.app());
  const auto now = system_clock::time_point(std::chrono::seconds(1750000000));
  const auto day = std::chrono::duration_cast<system_clock::duration>(media::kCacheMaxAge);
  struct File {
    const char* name;
    system_clock::duration age;
  };
  const File files[] = {
      {"old.jpg", 2 * day},     {"older.mp4", 30 * day},  {"whole.jpg", day + 1s},
      {"edge.jpg", day + 500ms}, {"fresh.jpg", 10s},      {"future.jpg", -1h},
  };
  for (const auto& f : files) {
    write_file(cache / f.name, "x");
    set_mtime(cache / f.name, now - f.age);
  }
  write_file(cache / "sub" / "inner.jpg", "x");
  set_mtime(cache / "sub" / "inner.jpg", now - 5 * day);
  set_mtime(cache / "sub", now - 5 * day);
  fs::path target = t.app().paths().home / "kept.jpg";
  write_file(target, "not in the cache");
  set_mtime(target, now - 5 * day);
  fs::create_symlink(target, cache / "link.jpg");
  set_mtime(cache / "link.jpg", now - 5 * day);

  test::LogLines logs("[MediaCleanup]");
  // The library's pass: plain files older than a day by whole seconds.
  EXPECT_EQ(media::prune_media_cache(t.app(), now), 3u);
  EXPECT_EQ(logs.take(), std::vector<std::string>{"[MediaCleanup] Cleaned up 3 old media files."});
  for (const char* gone : {"old.jpg", "older.mp4", "whole.jpg"}) EXPECT_FALSE(fs::exists(cache / gone)) << gone;
  for (const char* kept : {"edge.jpg", "fresh.jpg", "future.jpg", "sub/inner.jpg", "link.jpg"})
    EXPECT_TRUE(fs::exists(fs::symlink_status(cache / kept))) << kept;

  // The phone server's pass: any fraction over a day, links to files too (the link only).
  EXPECT_EQ(media::prune_remote_upload_cache(t.app(), now), 2u);
  EXPECT_EQ(logs.take(), std::vector<std::string>{"[MediaCleanup] Cleaned up 2 old media files."});
  EXPECT_FALSE(fs::exists(cache / "edge.jpg"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(cache / "link.jpg")));
  EXPECT_TRUE(fs::exists(target));
  for (const char* kept : {"fresh.jpg", "future.jpg", "sub/inner.jpg"}) EXPECT_TRUE(fs::exists(cache / kept)) << kept;

  // Nothing left to delete: no line.
  EXPECT_EQ(media::prune_media_cache(t.app(), now), 0u);
  EXPECT_EQ(media::prune_remote_upload_cache(t.app(), now), 0u);
  EXPECT_TRUE(logs.take().empty());
}

TEST(MediaCleanup, MissingCacheFolder) {
  LibraryApp t;
  fs::path cache = media::media_cache_dir(t.paths);
  ASSERT_FALSE(fs::exists(cache));
  test::LogLines logs("[MediaCleanup]");
  EXPECT_EQ(media::prune_media_cache(t.app()), 0u);
  EXPECT_FALSE(fs::exists(cache));  // the library's pass does not make it
  EXPECT_EQ(media::prune_remote_upload_cache(t.app()), 0u);
  EXPECT_TRUE(fs::is_directory(cache));  // the phone server's does
  EXPECT_TRUE(logs.take().empty());
}

TEST(MediaCleanup, HourlyJobRunsOnTheClock) {
  LibraryApp t;
  fs::path cache = media::upload_cache_dir(t.app());
  auto stale = [&](const char* name) {
    write_file(cache / name, "x");
    set_mtime(cache / name, system_clock::now() - 3 * std::chrono::duration_cast<system_clock::duration>(
                                                          media::kCacheMaxAge));
  };
  auto wait_gone = [&](const char* name) {
    for (int i = 0; i < 600 && fs::exists(cache / name); ++i) std::this_thread::sleep_for(50ms);
    return !fs::exists(cache / name);
  };
  test::LogLines logs("[MediaCleanup]");
  Clock::set_scale(0.001);  // an hour is 3.6 s
  stale("first.jpg");
  media::start_media_cleanup_job(t.app());
  EXPECT_TRUE(wait_gone("first.jpg"));  // the first run comes at once
  stale("second.jpg");
  EXPECT_TRUE(wait_gone("second.jpg"));  // and the next one an hour later
  media::ensure_upload_cache_cleaner(t.app());
  media::ensure_upload_cache_cleaner(t.app());  // started once
  stale("third.jpg");
  EXPECT_TRUE(wait_gone("third.jpg"));
  Clock::set_scale(1.0);
  auto lines = logs.take();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "[MediaCleanup] Starting background media cleanup job (hourly)...");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[MediaCleanup] Cleaned up 1 old media files."), 3);
}
