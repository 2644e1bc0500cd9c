#pragma once
// Trimming the cache of phone uploads (Media/Cache): files last written more
// than a day ago go, once at start and then every hour on the clock object.
#include <chrono>
#include <cstddef>
#include <filesystem>

#include "core/app.hpp"

namespace kivo::media {

inline constexpr std::chrono::seconds kCacheMaxAge{86400};
inline constexpr std::chrono::seconds kCachePeriod{3600};

// One pass of the library's clean-up over Media/Cache: only plain files (not
// folders, not links) whose age in whole seconds exceeds a day; a file dated
// after `now` stays. A missing folder is no error and is not created; listing
// and deletion failures are logged. Answers how many files went.
std::size_t prune_media_cache(App& app, std::chrono::system_clock::time_point now);
std::size_t prune_media_cache(App& app);

// One pass of the phone server's clean-up over the upload cache (created when
// missing): entries that name a file through their links, older than a day by
// any fraction of a second; a link is removed itself. Failures are ignored.
std::size_t prune_remote_upload_cache(App& app, std::chrono::system_clock::time_point now);
std::size_t prune_remote_upload_cache(App& app);

// The library's clean-up job: logs its start, runs at once, then every hour.
void start_media_cleanup_job(App& app);

// The phone server's cleaner, started by the server's first start: runs
// prune_remote_upload_cache at once and then every hour. Later calls in the
// same application do nothing.
void ensure_upload_cache_cleaner(App& app);

}  // namespace kivo::media
