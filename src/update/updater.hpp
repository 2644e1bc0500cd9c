#pragma once
// Updates: the background check and forced checks, the signed feed, the
// download and staging of the signed package, and its installation into the
// user's own copy of the program.
//
// The feed is a JSON release document; its detached minisign signature lies
// beside it (the feed address followed by ".minisig"). The package is a zip of
// the installation folder, signed by the "signature" of the feed's entry.
// Both are checked against the release public key of UpdaterConfig.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace kivo {
class App;
}

namespace kivo::update {

// What an update package may hold: one installation folder, a few hundred files.
struct PackageLimits {
  std::uint64_t max_entries = 20'000;
  std::uint64_t max_unpacked_bytes = 4ull << 30;
  std::uint64_t free_space_margin = 64ull << 20;  // left free beside the installation
};

// What the update code reads from the program; tests register their own.
struct UpdaterConfig {
  std::string default_feed;             // the built-in feed address
  std::string pubkey;                   // the release public key (minisign)
  std::string current_version;          // the running program's version
  std::string platform = "linux-x86_64";  // the feed's "platforms" entry used
  std::optional<std::string> ca_file;   // certificate authorities instead of the system's
  // Installation: the running executable (default /proc/self/exe), the
  // arguments of the relaunch, and how the process ends after it.
  std::optional<std::filesystem::path> exe;
  std::vector<std::string> relaunch_args;
  std::function<void()> exit_process;
  // The local time the quiet window is judged by.
  std::function<std::chrono::system_clock::time_point()> now;
  std::uint64_t max_package_bytes = 1ull << 30;
  PackageLimits package_limits;
};

UpdaterConfig default_config();
// The App's registered configuration, the default one when none was registered.
UpdaterConfig config_of(App& app);
void set_config(App& app, UpdaterConfig config);

// The release that a check found newer than the running program.
struct UpdateHandle {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;
};

// A verified package waits in a file of the app data folder's "updates"
// folder (never whole in memory); it goes when it is installed or replaced.
struct StagedUpdate {
  UpdateHandle handle;
  std::filesystem::path package;
};

// <app data>/updates.
std::filesystem::path updates_folder(App& app);
// Removes the packages of that folder other than `keep` (downloads that were
// replaced, or left by an earlier run).
void remove_stale_packages(const std::filesystem::path& folder, const std::filesystem::path& keep = {});

// The three process-wide slots, each under its own lock.
// What the last finished check found, silent ones included; "not_checked"
// until one finishes ("up_to_date", "available" with the version, "failed"
// with the error).
struct LastCheck {
  std::string state = "not_checked";
  std::string version;
  std::string error;
};
json to_json(const LastCheck& c);

// The process-wide slots, each under its own lock.
struct UpdateSlots {
  std::mutex pending_mu;
  std::optional<UpdateHandle> pending;
  std::mutex staged_mu;
  std::optional<StagedUpdate> staged;
  std::mutex announced_mu;
  std::optional<std::string> announced;
  std::mutex last_mu;
  LastCheck last;
};
LastCheck last_check(App& app);
UpdateSlots& slots_of(App& app);

// Feed documents.
Result<UpdateHandle> parse_feed(std::string_view body, std::string_view platform);
// -1, 0 or 1 by semantic-version precedence; an error for a text that is not a version.
Result<int> compare_versions(std::string_view a, std::string_view b);

// Sunday, 07:00:00 to 13:59:59 local time.
bool in_quiet_window(const std::tm& local);

struct UpdateDownloadProgress {
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
  std::optional<double> percent;
};
json to_json(const UpdateDownloadProgress& p);
std::optional<double> progress_percent(std::uint64_t downloaded, std::optional<std::uint64_t> total);

class Updater {
 public:
  Updater(UpdaterConfig config, std::string feed_url);
  const std::string& feed_url() const { return feed_url_; }
  // An update when the signed feed offers a newer version, nullopt when not.
  Result<std::optional<UpdateHandle>> check() const;
  // The package, written to a new file in `folder` as it arrives and its
  // signature checked; the file's path. on_chunk sees each chunk's length and
  // the total. A write failure (a full disk) ends the download at once.
  Result<std::filesystem::path> download(
      const UpdateHandle& h, const std::filesystem::path& folder,
      const std::function<void(std::size_t, std::optional<std::uint64_t>)>& on_chunk) const;

 private:
  UpdaterConfig config_;
  std::string feed_url_;
};

// Chooses the feed address (VITE_UPDATE_FEED_URL when set) and checks it.
Result<Updater> build_updater(App& app);

// One check; the only error is a broken slot.
Result<void> update_check_pulse(App& app, bool silent);
void start_update_check_job(App& app);
Result<void> download_update(App& app);
// Returns only on failure; on success the process ends after the relaunch.
Result<void> install_update(App& app);
void pre_install_cleanup();
// When the program ends with a verified package staged, puts it in place of
// the user's own copy without starting it: the next start runs the new
// version. Failures are logged; the installation stays as it was.
void install_staged_at_exit(App& app);

}  // namespace kivo::update
