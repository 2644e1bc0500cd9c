/*
 * Finds, downloads and installs updates. A pulse asks the signed feed for a newer version and
 * leaves it in the pending slot; download_update takes it from there, or checks anew, and puts the
 * verified package in the staged slot; install_update or install_staged_at_exit takes that and
 * hands it to apply_package. The slots belong to the app and have a mutex each, held for short
 * moves and not during network or disk work. Taking a handle out of its slot is what keeps two
 * callers from using it twice.
 */
#include "update/updater.hpp"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "assets/http.hpp"
#include "context/context.hpp"
#include "core/app.hpp"
#include "core/clock.hpp"
#include "core/event_bus.hpp"
#include "core/json_limits.hpp"
#include "platform/atomic_file.hpp"
#include "platform/confine.hpp"
#include "platform/random.hpp"
#include "update/install.hpp"
#include "update/minisign.hpp"

namespace kivo::update {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kPoisoned = "poisoned lock: another task failed inside";

void out(const std::string& line) { std::cout << "[UpdateCheck] " << line << std::endl; }
void err(const std::string& line) { std::cerr << "[UpdateCheck] " << line << std::endl; }

// config stays empty until set_config is called; until then config_of answers with the built-in
// defaults.
struct ConfigHolder {
  std::mutex mu;
  std::optional<UpdaterConfig> config;
};

std::string user_agent() { return std::string(context::kProductName) + "-updater/" + std::string(context::kVersion); }

http::Request request_for(const UpdaterConfig& c, std::string url) {
  http::Request r;
  r.url = std::move(url);
  r.user_agent = user_agent();
  r.ca_file = c.ca_file;
  // The signatures are checked against the bytes as received, so the server is not offered a
  // compressed form.
  r.accept_compressed = false;
  return r;
}

// Why a text is not an absolute URL, or nothing when it is one.
std::optional<std::string> url_problem(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0])))
    return "relative URL without a base";
  for (char ch : text.substr(0, colon))
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '+' && ch != '-' && ch != '.')
      return "relative URL without a base";
  // Refuses spaces, control characters and DEL anywhere in the text; bytes above 0x7f pass.
  for (char ch : text)
    if (static_cast<unsigned char>(ch) <= 0x20 || ch == 0x7f) return "invalid character in URL";
  std::string scheme(text.substr(0, colon));
  for (auto& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (scheme == "http" || scheme == "https") {
    auto rest = text.substr(colon + 1);
    if (!rest.starts_with("//")) return "empty host";
    rest.remove_prefix(2);
    const auto end = rest.find_first_of("/?#");
    auto authority = rest.substr(0, end);
    // User information is cut off at the last '@', so that "//u:p@/x" is seen to have an empty
    // host. A leading ':' means a port without a host.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.empty() || authority.front() == ':') return "empty host";
  }
  return std::nullopt;
}

bool is_https(std::string_view url) {
  // Needs at least one character after the slashes, and accepts the scheme in lower or upper case
  // but not mixed.
  return url.size() > 8 && (url.substr(0, 8) == "https://" || url.substr(0, 8) == "HTTPS://");
}

// Beside the feed: its address with ".minisig" added to the path.
std::string signature_url(const std::string& feed) {
  // "/feed.json?c=1" becomes "/feed.json.minisig?c=1"; added at the very end, the suffix would
  // land in the query.
  const auto q = feed.find_first_of("?#");
  if (q == std::string::npos) return feed + ".minisig";
  return feed.substr(0, q) + ".minisig" + feed.substr(q);
}

// A missing field and one that is not a string give the same empty answer, so the caller decides
// whether that is an error.
std::optional<std::string> text_field(const json& o, const char* key) {
  if (auto it = o.find(key); it != o.end() && it->is_string()) return it->get<std::string>();
  return std::nullopt;
}

// Numeric identifiers compare as numbers and rank below alphanumeric ones.
int compare_pre(std::string_view a, std::string_view b) {
  // A version without a pre-release part ranks above one with it: 1.2.0 is newer than 1.2.0-rc.1.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  while (true) {
    const auto da = a.find('.'), db = b.find('.');
    auto ia = a.substr(0, da), ib = b.substr(0, db);
    const bool na = std::ranges::all_of(ia, ::isdigit), nb = std::ranges::all_of(ib, ::isdigit);
    int c = 0;
    // The longer run of digits is the larger number and equal lengths compare as text, so "9"
    // ranks below "10" and no length can overflow. This counts on numbers without leading zeros.
    if (na && nb) c = ia.size() != ib.size() ? (ia.size() < ib.size() ? -1 : 1) : ia.compare(ib);
    else if (na != nb) c = na ? -1 : 1;
    else c = ia.compare(ib);
    if (c != 0) return c < 0 ? -1 : 1;
    // Equal so far, and at least one side has ended: the shorter list ranks lower, so "rc" comes
    // before "rc.1".
    if (da == std::string_view::npos || db == std::string_view::npos)
      return da == db ? 0 : (da == std::string_view::npos ? -1 : 1);
    a.remove_prefix(da + 1);
    b.remove_prefix(db + 1);
  }
}

}  // namespace

UpdaterConfig default_config() {
  UpdaterConfig c;
  c.default_feed = std::string(context::kUpdateFeedUrl);
  c.pubkey = std::string(context::kUpdaterPubkey);
  c.current_version = std::string(context::kVersion);
  return c;
}

// Returns a copy made under the lock, so a later set_config does not change the settings of an
// operation already running.
UpdaterConfig config_of(App& app) {
  auto h = app.ensure_state<ConfigHolder>();
  std::lock_guard lk(h->mu);
  return h->config ? *h->config : default_config();
}

void set_config(App& app, UpdaterConfig config) {
  auto h = app.ensure_state<ConfigHolder>();
  std::lock_guard lk(h->mu);
  h->config = std::move(config);
}

// The handle is dropped on return, so the reference relies on the app itself keeping the state.
UpdateSlots& slots_of(App& app) { return *app.ensure_state<UpdateSlots>(); }

// Empty fields are left out: an up_to_date result is the state alone.
json to_json(const LastCheck& c) {
  json j = {{"state", c.state}};
  if (!c.version.empty()) j["version"] = c.version;
  if (!c.error.empty()) j["error"] = c.error;
  return j;
}

LastCheck last_check(App& app) {
  auto& s = slots_of(app);
  std::lock_guard lk(s.last_mu);
  return s.last;
}

namespace {
// Replaces the whole record, so the error of a failed check is gone after the next one that
// succeeds.
void record_check(App& app, LastCheck c) {
  auto& s = slots_of(app);
  std::lock_guard lk(s.last_mu);
  s.last = std::move(c);
}
}  // namespace

// Gives -1, 0 or 1, or the parse error of the first bad version. One leading 'v' is ignored:
// "v1.10.0" against "1.9.3" differs first at the minor number, 10 against 9, and gives 1.
Result<int> compare_versions(std::string_view a, std::string_view b) {
  auto strip = [](std::string_view v) { return v.starts_with('v') ? v.substr(1) : v; };
  auto va = context::parse_semver(strip(a));
  if (!va) return fail(va.error());
  auto vb = context::parse_semver(strip(b));
  if (!vb) return fail(vb.error());
  // The first number that differs decides; the pre-release parts count when all three are equal.
  for (auto [x, y] : {std::pair{va->major, vb->major}, {va->minor, vb->minor}, {va->patch, vb->patch}})
    if (x != y) return x < y ? -1 : 1;
  return compare_pre(va->pre_release, vb->pre_release);
}

// Takes two shapes of feed: one with a "platforms" object that holds an entry per platform, or a
// flat one with url and signature beside the version. Version, address and signature must be there
// and not empty; notes and date may be missing.
Result<UpdateHandle> parse_feed(std::string_view body, std::string_view platform) {
  auto parsed = parse_json_bounded(body);
  if (!parsed) return fail("The update feed is not valid JSON: " + parsed.error());
  const json& doc = *parsed;
  if (!doc.is_object()) return fail("The update feed is not a JSON object");
  UpdateHandle h;
  auto version = text_field(doc, "version");
  if (!version || version->empty()) return fail("The update feed names no version");
  h.version = *version;
  // Compared with itself just to learn whether it parses, so a bad version is reported as the
  // feed's fault and not later as a failed comparison.
  if (auto v = compare_versions(h.version, h.version); !v) return fail("The update feed's version: " + v.error());
  h.notes = text_field(doc, "notes");
  h.pub_date = text_field(doc, "pub_date");
  const json* entry = &doc;
  if (auto p = doc.find("platforms"); p != doc.end() && p->is_object()) {
    auto it = p->find(std::string(platform));
    // Once there is a "platforms" object, a missing platform is an error; the top-level url is not
    // used in its place.
    if (it == p->end() || !it->is_object())
      return fail("The update feed offers no package for " + std::string(platform));
    entry = &*it;
  }
  auto url = text_field(*entry, "url");
  auto sig = text_field(*entry, "signature");
  if (!url || url->empty()) return fail("The update feed names no package address");
  if (!sig || sig->empty()) return fail("The update feed gives no package signature");
  h.url = *url;
  h.signature = *sig;
  return h;
}

// Weekday 0 is Sunday and both hours are included, so the window runs from 07:00 to 13:59 in the
// time the caller passes, which is local time.
bool in_quiet_window(const std::tm& t) { return t.tm_wday == 0 && t.tm_hour >= 7 && t.tm_hour <= 13; }

std::optional<double> progress_percent(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
  // An unknown or zero total gives no percentage, which also avoids dividing by zero. Otherwise 50
  // of 200 bytes gives 25, held at 100 if more arrives than was announced.
  if (!total || *total == 0) return std::nullopt;
  return std::min(static_cast<double>(downloaded) / static_cast<double>(*total) * 100.0, 100.0);
}

json to_json(const UpdateDownloadProgress& p) {
  return {{"downloaded", p.downloaded},
          {"total", p.total ? json(*p.total) : json(nullptr)},
          {"percent", p.percent ? json(*p.percent) : json(nullptr)}};
}

Updater::Updater(UpdaterConfig config, std::string feed_url) : config_(std::move(config)), feed_url_(std::move(feed_url)) {}

// An empty optional means that there is nothing newer; failures come back as errors. The key is
// parsed first, so a bad key fails before a request is made.
Result<std::optional<UpdateHandle>> Updater::check() const {
  auto key = parse_public_key(config_.pubkey);
  if (!key) return fail(key.error());
  auto req = request_for(config_, feed_url_);
  req.headers = {{"Accept", "application/json"}};
  req.timeout_seconds = 60;
  auto feed = http::get(req, 1 << 20);
  if (!feed) return fail(feed.error());
  // Status 204 is the server's way to say that there is no update. It has no body, so no signature
  // is fetched for it.
  if (feed->status == 204) return std::optional<UpdateHandle>{};
  if (feed->status < 200 || feed->status > 299) return fail("Could not fetch a valid release JSON from the remote");
  // The feed counts only when our release key signed it.
  auto sreq = request_for(config_, signature_url(feed_url_));
  sreq.timeout_seconds = 60;
  auto sig = http::get(sreq, 64 << 10);
  if (!sig) return fail(sig.error());
  if (sig->status < 200 || sig->status > 299)
    return fail("Could not fetch the update feed's signature (status " + std::to_string(sig->status) + ")");
  // Must come before parse_feed: the version, the package address and the package signature are
  // then all read from signed bytes.
  if (auto ok = verify(*key, sig->body, feed->body); !ok) return fail("The update feed is not signed by the release key: " + ok.error());
  auto h = parse_feed(feed->body, config_.platform);
  if (!h) return fail(h.error());
  auto newer = compare_versions(h->version, config_.current_version);
  if (!newer) return fail(newer.error());
  // The same or an older version is not offered, so a build 1.4.0 ignores a feed that names
  // 1.4.0-rc.2.
  if (*newer <= 0) return std::optional<UpdateHandle>{};
  return std::optional<UpdateHandle>{std::move(*h)};
}

// Streams into a ".part" file, checks the signature on what was written and then renames it, so
// the ".zip" name appears only after the check. The caller's on_chunk gets the size of each piece,
// not the running sum.
Result<fs::path> Updater::download(const UpdateHandle& h, const fs::path& folder,
                                   const std::function<void(std::size_t, std::optional<std::uint64_t>)>& on_chunk) const {
  auto key = parse_public_key(config_.pubkey);
  if (!key) return fail(key.error());
  // The feed's own address is checked in build_updater; this one comes out of the feed and needs
  // its own check.
  if (!is_https(h.url)) return fail("The update package address must use https: " + h.url);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail("Could not make the folder for the update package: " + ec.message());
  // A fresh random name, opened with O_EXCL, keeps two downloads from writing to one file.
  const fs::path part = folder / ("package-" + platform::uuid_v4() + ".zip.part");
  // Read back for the signature check once it is whole.
  platform::Fd out{::open(part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
  if (!out) return fail(std::string("Could not save the update package: ") + std::strerror(errno));
  // Deletes the partial file on every early return. Clearing the path after the rename switches
  // this off.
  struct Remove {
    fs::path p;
    ~Remove() {
      std::error_code e;
      if (!p.empty()) fs::remove(p, e);
    }
  } remove_part{part};

  auto req = request_for(config_, h.url);
  req.headers = {{"Accept", "application/octet-stream"}};
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;
  http::StreamHandlers handlers;
  handlers.on_start = [&](long status, std::optional<std::uint64_t> length) -> Result<void> {
    // Without this the body of an error answer would be saved as if it were the package.
    if (status < 200 || status > 299) {
      std::string reason(http::reason_phrase(status));
      return fail("`Download request failed with status: " + std::to_string(status) + (reason.empty() ? "" : " " + reason) + "`");
    }
    total = length;
    return {};
  };
  handlers.on_chunk = [&](const char* data, std::size_t size) -> Result<void> {
    // Counted on the bytes that arrive, before they are written, so the limit holds even if the
    // announced length is missing or wrong.
    if (received + size > config_.max_package_bytes) return fail("The update package is larger than allowed");
    on_chunk(size, total);
    if (!platform::write_all(out.get(), reinterpret_cast<const std::uint8_t*>(data), size))
      return fail(std::string("Could not save the update package: ") + std::strerror(errno));
    received += size;
    return {};
  };
  auto r = http::stream(req, handlers);
  if (!r) return fail(r.error());
  // Flushed before the rename, so that a crash does not leave the final name on data that never
  // reached the disk.
  if (::fsync(out.get()) != 0) return fail(std::string("Could not save the update package: ") + std::strerror(errno));
  // Reads back through the descriptor that wrote the file, for exactly the bytes received, so what
  // is checked is what was stored.
  if (auto ok = verify_file(*key, h.signature, out.get(), received); !ok)
    return fail("The update package failed its signature check: " + ok.error());
  const fs::path done = folder / part.stem();  // "package-<uuid>.zip"
  if (::rename(part.c_str(), done.c_str()) != 0)
    return fail(std::string("Could not save the update package: ") + std::strerror(errno));
  remove_part.p.clear();
  return done;
}

fs::path updates_folder(App& app) { return app.paths().app_data / "updates"; }

// Matches by prefix, so finished packages and ".part" files both go. Paths are compared as
// written: keep must be built from the same folder, and an empty keep spares nothing.
void remove_stale_packages(const fs::path& folder, const fs::path& keep) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with("package-") || it->path() == keep) continue;
    std::error_code rm;
    fs::remove(it->path(), rm);
  }
}

// Checks address and key up front, so that a bad setting is reported before anything is requested.
// The environment variable replaces the feed's address but not the key: a feed from there must
// still be signed by the configured one.
Result<Updater> build_updater(App& app) {
  auto config = config_of(app);
  std::string address = config.default_feed;
  if (const char* env = std::getenv("VITE_UPDATE_FEED_URL")) address = env;
  if (auto problem = url_problem(address)) return fail("Invalid update feed URL '" + address + "': " + *problem);
  if (!is_https(address)) return fail("The configured updater endpoint must use a secure protocol like `https`.");
  if (auto key = parse_public_key(config.pubkey); !key) return fail(key.error());
  return Updater(std::move(config), std::move(address));
}

// Reports through the recorded check and the events, not through its result, which is success on
// every path. With silent set, failures and "none" raise no event.
Result<void> update_check_pulse(App& app, bool silent) {
  if (silent) {
    auto cfg = config_of(app);
    // A clock set in the config takes the place of the system's.
    const auto now = cfg.now ? cfg.now() : std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    // Returns before anything is recorded, so last_check keeps the result of the previous pulse.
    if (in_quiet_window(local)) {
      out("Sunday Shield active (service hours). Suppressing background update checks.");
      return {};
    }
  }
  out(std::string("Update check pulse (silent=") + (silent ? "true" : "false") + ")...");
  auto updater = build_updater(app);
  if (!updater) {
    err(updater.error());
    record_check(app, {"failed", "", updater.error()});
    if (!silent) app.events().emit("kivo_update_error", updater.error());
    return {};
  }
  auto found = updater->check();
  if (!found) {
    err("Update check failed: " + found.error());
    record_check(app, {"failed", "", found.error()});
    if (!silent) app.events().emit("kivo_update_error", found.error());
    return {};
  }
  // Two layers: the Result was an error above, the optional inside it is empty when there is
  // nothing newer.
  if (!*found) {
    out("No update available.");
    record_check(app, {"up_to_date", "", ""});
    if (!silent) app.events().emit("kivo_update_none", nullptr);
    return {};
  }
  const std::string version = (*found)->version;
  out("Update found: " + version);
  record_check(app, {"available", version, ""});
  auto& s = slots_of(app);
  {
    std::lock_guard lk(s.pending_mu);
    // A copy for download_update; a handle left from an earlier pulse is overwritten.
    s.pending = **found;
  }
  bool same;
  {
    // The test and the store under one lock: two silent pulses announce a version once.
    std::lock_guard lk(s.announced_mu);
    // A check the user asked for stores the version too, so the next silent pulse does not
    // announce it again. The user's own check announces it each time.
    same = s.announced == version;
    s.announced = version;
  }
  if (!(silent && same)) app.events().emit("kivo_update_available", version);
  return {};
}

void start_update_check_job(App& app) {
  out("Starting background update check job...");
  // Nothing is staged at start: packages an earlier run downloaded are gone with it.
  remove_stale_packages(updates_folder(app));
  // Each wait is counted from the end of the previous pulse.
  struct Loop {
    static void schedule(App& app, std::chrono::milliseconds delay) {
      // The timer keeps a reference to the app, so the app must outlive its runtime's timers.
      // Scheduling after the pulse means that two pulses of this job do not overlap, however slow
      // the network is.
      app.runtime().after(delay, [&app] {
        (void)update_check_pulse(app, true);
        schedule(app, Clock::scaled(1800s));
      });
    }
  };
  // The first pulse comes after one minute and the later ones half an hour apart, both passed
  // through the clock's scaling.
  Loop::schedule(app, Clock::scaled(60s));
}

Result<void> download_update(App& app) {
  out("User requested download — fetching update...");
  auto& s = slots_of(app);
  std::optional<UpdateHandle> handle;
  {
    std::lock_guard lk(s.pending_mu);
    // Taken out, not copied: a second request does not get the same handle. After a failed
    // download the slot is empty, and the next request checks the feed again.
    handle = std::exchange(s.pending, std::nullopt);
  }
  auto updater = build_updater(app);
  if (!handle) {
    if (!updater) return fail(updater.error());
    auto found = updater->check();
    if (!found) return fail(found.error());
    if (!*found) return fail("No update is currently available.");
    handle = std::move(**found);
  }
  if (!updater) return fail(updater.error());
  {
    // The same version already staged and verified is not fetched again.
    std::lock_guard lk(s.staged_mu);
    // Both version and address must match, so a package moved to another address is fetched again.
    // The event is still sent, since the caller waits for it either way.
    if (s.staged && s.staged->handle.version == handle->version && s.staged->handle.url == handle->url) {
      app.events().emit("kivo_update_downloaded", nullptr);
      return {};
    }
  }
  std::uint64_t received = 0;
  auto package = updater->download(*handle, updates_folder(app), [&](std::size_t n, std::optional<std::uint64_t> total) {
    received += n;
    app.events().emit("kivo_update_progress", to_json({received, total, progress_percent(received, total)}));
  });
  if (!package) return fail(package.error());
  {
    std::lock_guard lk(s.staged_mu);
    // Stored after the download has passed its signature check. Until then an older staged package
    // stays, so a failed download does not lose it.
    s.staged = StagedUpdate{std::move(*handle), *package};
  }
  // The package staged before (if any) is replaced: its file goes.
  remove_stale_packages(updates_folder(app), *package);
  out("Download complete — staged, awaiting user install.");
  app.events().emit("kivo_update_downloaded", nullptr);
  return {};
}

void pre_install_cleanup() {
  out("Pre-install cleanup: terminating child processes to release locks...");
  end_own_children();
}

// Takes the staged package, finds the folder to replace, ends the helper processes, swaps the
// folders and starts the new program. Failures up to the swap put the package back into its slot.
Result<void> install_update(App& app) {
  auto& s = slots_of(app);
  std::optional<StagedUpdate> staged;
  {
    std::lock_guard lk(s.staged_mu);
    // With the slot emptied, a second install or the one at exit finds nothing and cannot run the
    // same package again.
    staged = std::exchange(s.staged, std::nullopt);
  }
  if (!staged) return fail("No downloaded update is staged. Please download the update first.");
  auto config = config_of(app);
  auto target = install_target(app, config);
  if (!target) {
    // Nothing was touched: the package stays staged for another try.
    std::lock_guard lk(s.staged_mu);
    // A download may have finished meanwhile; its newer package must not be overwritten by this
    // one.
    if (!s.staged) s.staged = std::move(staged);
    return fail(target.error());
  }
  out("Installing staged update — relaunching.");
  pre_install_cleanup();
  auto installed = apply_package(*target, staged->package, config.package_limits);
  // Must wait for success: after a failure the restored slot still points to this file.
  if (installed) remove_stale_packages(updates_folder(app));
  if (!installed) {
    // The old installation is back in place; the verified package can be tried again.
    std::lock_guard lk(s.staged_mu);
    if (!s.staged) s.staged = std::move(staged);
    return fail(installed.error());
  }
  // The new version is already in place and the package is gone, so nothing is staged again; a
  // start by hand runs the new version.
  if (auto r = relaunch(*installed, config.relaunch_args); !r) return fail(r.error());
  // A callback from the config takes the place of the exit. Otherwise the exit is posted, not made
  // here, so that this function can return first.
  if (config.exit_process) config.exit_process();
  else app.post([] { std::exit(0); });
  return {};
}

// The same install without a relaunch, for a package that is still staged when the app closes.
// Problems go to the error output, as there is no caller to answer.
void install_staged_at_exit(App& app) {
  auto& s = slots_of(app);
  std::optional<StagedUpdate> staged;
  {
    std::lock_guard lk(s.staged_mu);
    staged = std::exchange(s.staged, std::nullopt);
  }
  if (!staged) return;
  auto config = config_of(app);
  auto target = install_target(app, config);
  if (!target) {
    err("Update " + staged->handle.version + " not installed at exit: " + target.error());
    return;
  }
  out("Installing staged update " + staged->handle.version + " at exit.");
  pre_install_cleanup();
  auto installed = apply_package(*target, staged->package, config.package_limits);
  // Removed after a failure too: the staged slot lives in memory and ends with the process, so no
  // later run could use the file.
  remove_stale_packages(updates_folder(app));
  if (!installed) {
    err("Update " + staged->handle.version + " not installed at exit: " + installed.error());
    return;
  }
  out("Update " + staged->handle.version + " installed; it runs from the next start.");
}

}  // namespace kivo::update
