/*
 * Keeps a registry of temporary folders and uses flock to tell folders still in use from those a
 * dead run left behind. Issuing or adding a folder stores an entry whose open descriptor carries a
 * shared lock; the start-up sweep removes a folder only if it can lock it exclusively. Temporary
 * files outside these folders are tracked by small note files holding their path, which a guard
 * deletes and a later start reads. The app data folder is locked in the same way, so that clean-up
 * needing a single run can be passed as a callback. One mutex guards the entries and the notes
 * path.
 */
#include "platform/temp_folders.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/app.hpp"
#include "platform/atomic_file.hpp"
#include "platform/confine.hpp"

namespace kivo::platform {
namespace fs = std::filesystem;

namespace {

// Works on the text of the path alone, so links stay unresolved: "/t/x/../a/" becomes "/t/a". Both
// sides of the comparisons in issued and release go through here.
fs::path normal(const fs::path& p) {
  fs::path n = p.lexically_normal();
  // "a/b/" and "a/b" name the same folder.
  if (!n.has_filename() && n.has_parent_path() && n != n.root_path()) n = n.parent_path();
  return n;
}

// Whether a folder name ends in the uuid an issued folder carries: the start-up
// sweep leaves every other folder that merely shares the prefix alone.
bool ends_in_uuid(const std::string& name) {
  static constexpr std::string_view form = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
  // A shorter name would make the subtraction below wrap around.
  if (name.size() < form.size()) return false;
  const std::string_view tail = std::string_view(name).substr(name.size() - form.size());
  for (std::size_t i = 0; i < form.size(); ++i) {
    const char c = tail[i];
    // The cast matters: isxdigit is undefined for a negative char, which a non-ASCII name can
    // yield.
    if (form[i] == '-' ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

fs::path system_temp() {
  std::error_code ec;
  fs::path root = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : root;
}

}  // namespace

IssuedTempFolders::IssuedTempFolders() : IssuedTempFolders(system_temp()) {}

IssuedTempFolders::IssuedTempFolders(fs::path root) : root_(fs::absolute(std::move(root)).lexically_normal()) {}

Result<fs::path> IssuedTempFolders::issue(std::string_view prefix) {
  std::error_code ec;
  fs::create_directories(root_, ec);
  for (int attempt = 0; attempt < 8; ++attempt) {
    fs::path dir = root_ / (std::string(prefix) + uuid_v4());
    // Made exclusively: an existing folder of that name is never taken over.
    if (::mkdir(dir.c_str(), 0700) != 0) {
      // Only a name clash earns a new uuid, for eight attempts at most; another error is returned
      // at once.
      if (errno == EEXIST) continue;
      return fail(std::strerror(errno));
    }
    add(dir);
    return normal(dir);
  }
  return fail(std::strerror(EEXIST));
}

// The folder, open and under a shared lock that ends with this process.
std::shared_ptr<int> hold(const fs::path& folder) {
  // The lock belongs to this open descriptor, so it must stay open as long as the folder is in
  // use. O_CLOEXEC keeps a program started by exec from inheriting the descriptor and prolonging
  // the lock.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  ::flock(fd, LOCK_SH | LOCK_NB);
  return std::shared_ptr<int>(new int(fd), [](int* p) {
    ::close(*p);
    delete p;
  });
}

void IssuedTempFolders::add(const fs::path& folder) {
  std::error_code ec;
  // Two spellings are kept: the normalized one for matching by name, the canonical one for
  // containment and for spotting duplicates.
  Entry e{normal(fs::absolute(folder)), fs::canonical(folder, ec), nullptr};
  if (ec) return;
  e.lock = hold(e.canonical);
  std::lock_guard lk(mu_);
  // A folder already recorded under another spelling keeps its first entry. The new descriptor is
  // then closed, which leaves the first entry's lock in place.
  if (std::none_of(issued_.begin(), issued_.end(), [&](const Entry& x) { return x.canonical == e.canonical; }))
    issued_.push_back(std::move(e));
}

std::vector<fs::path> IssuedTempFolders::folders() const {
  std::lock_guard lk(mu_);
  std::vector<fs::path> out;
  for (const auto& e : issued_) out.push_back(e.canonical);
  return out;
}

std::optional<fs::path> IssuedTempFolders::issued(const fs::path& path, std::string_view prefix) const {
  if (path.empty()) return std::nullopt;
  fs::path n = normal(fs::absolute(path));
  std::lock_guard lk(mu_);
  for (const auto& e : issued_) {
    if (e.path == n && e.path.filename().string().starts_with(prefix)) return e.path;
  }
  return std::nullopt;
}

bool IssuedTempFolders::contains(const fs::path& path) const {
  std::error_code ec;
  // The weak form also resolves paths whose last parts do not exist yet, such as a file about to
  // be written.
  fs::path c = fs::weakly_canonical(fs::absolute(path), ec);
  if (ec) return false;
  std::lock_guard lk(mu_);
  return std::any_of(issued_.begin(), issued_.end(), [&](const Entry& e) { return inside_or_at(c, e.canonical); });
}

void IssuedTempFolders::release(const fs::path& folder) {
  fs::path n = normal(fs::absolute(folder));
  std::lock_guard lk(mu_);
  // Erasing the entry drops its reference to the descriptor; when the last one goes, the lock ends
  // and a sweep may take the folder.
  std::erase_if(issued_, [&](const Entry& e) { return e.path == n; });
}

std::size_t IssuedTempFolders::remove_abandoned(std::string_view prefix) {
  std::size_t removed = 0;
  std::error_code ec;
  // Collected first, so that nothing is removed from the root while it is being iterated.
  std::vector<fs::path> found;
  for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec))
    if (const auto name = it->path().filename().string(); name.starts_with(prefix) && ends_in_uuid(name)) found.push_back(it->path());
  for (const auto& dir : found) {
    // With O_NOFOLLOW a link bearing such a name fails to open and is skipped.
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // Only our own folders; one a running process holds stays.
    const bool ours = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid();
    const bool free = ours && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    // The registry is asked as well, since an entry can exist without a lock when its folder could
    // not be opened.
    if (!free || contains(dir)) continue;
    std::error_code rm;
    fs::remove_all(dir, rm);
    if (!rm) ++removed;
  }
  return removed;
}

NotedTemp& NotedTemp::operator=(NotedTemp&& o) noexcept {
  // Without this test, self-assignment would delete the note still in use.
  if (this != &o) {
    if (!note_.empty()) ::unlink(note_.c_str());
    note_ = std::exchange(o.note_, {});
  }
  return *this;
}

NotedTemp::~NotedTemp() {
  if (!note_.empty()) ::unlink(note_.c_str());
}

void IssuedTempFolders::set_notes_folder(const fs::path& folder) {
  std::lock_guard lk(mu_);
  notes_ = folder;
}

NotedTemp IssuedTempFolders::note_temp(const fs::path& temp) {
  fs::path notes;
  {
    std::lock_guard lk(mu_);
    // Copied under the mutex, so that the file work below runs without holding it.
    notes = notes_;
  }
  if (notes.empty()) return {};
  std::error_code ec;
  fs::create_directories(notes, ec);
  const fs::path note = notes / (uuid_v4() + ".note");
  if (!write_file_atomic(note, fs::absolute(temp, ec).lexically_normal().string(), 0600)) return {};
  return NotedTemp(note);
}

std::size_t IssuedTempFolders::remove_noted_temps() {
  fs::path notes;
  {
    std::lock_guard lk(mu_);
    notes = notes_;
  }
  if (notes.empty()) return 0;
  std::size_t removed = remove_temp_files_in(notes);
  const uid_t me = ::geteuid();
  auto remove_ours = [&](const fs::path& p) {
    struct stat st{};
    // lstat does not follow links, so a link at the noted path is not a regular file and stays.
    if (::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == me && ::unlink(p.c_str()) == 0) ++removed;
  };
  std::error_code ec;
  for (fs::directory_iterator it(notes, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".note") continue;
    // An unreadable note removes no temporary file, but the note itself still goes at the end of
    // the pass.
    auto text = read_regular_file(it->path(), 8192);
    if (text) {
      const fs::path temp = *text;
      const std::string name = temp.filename().string();
      // Only the program's own names are ever removed, whatever a note says.
      if (temp.is_absolute() && is_temp_name(name)) {
        remove_ours(temp);
        std::error_code lec;
        for (fs::directory_iterator s(temp.parent_path(), lec), e; !lec && s != e; s.increment(lec)) {
          const std::string other = s->path().filename().string();
          // Seven is the dot plus six characters: a 20-character name pairs only with 27-character
          // names that begin with it and a dot.
          if (other.size() == name.size() + 7 && other.starts_with(name + ".") && is_temp_name(other)) remove_ours(s->path());
        }
      }
    }
    ::unlink(it->path().c_str());
  }
  return removed;
}

IssuedTempFolders& issued_temp_folders(App& app) {
  auto& temp = *app.ensure_state<IssuedTempFolders>();
  if (!app.paths().app_data.empty()) {
    std::lock_guard lk(temp.mu_);
    // A notes folder set earlier is kept.
    if (temp.notes_.empty()) temp.notes_ = app.paths().app_data / "partials";
  }
  return temp;
}

namespace {

struct AppDataHold {
  std::mutex mu;
  bool taken = false;
  bool alone = false;
  int fd = -1;
  ~AppDataHold() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

bool hold_app_data(App& app, const std::function<void()>& alone) {
  auto hold = app.ensure_state<AppDataHold>();
  std::lock_guard lk(hold->mu);
  // Later calls repeat the first answer and do not run the callback. The callback runs with this
  // mutex held, so it must not call hold_app_data for the same app.
  if (hold->taken) return hold->alone;
  hold->taken = true;
  const fs::path folder = app.paths().app_data.empty() ? fs::path(".") : app.paths().app_data;
  std::error_code ec;
  fs::create_directories(folder, ec);
  hold->fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (hold->fd < 0) return false;
  hold->alone = ::flock(hold->fd, LOCK_EX | LOCK_NB) == 0;
  if (hold->alone && alone) alone();
  // Shared from here on. Another start may hold it alone for a moment: the
  // shared hold waits for that, but not for ever.
  for (int i = 0; i < 200; ++i) {
    // flock on the same descriptor converts the exclusive lock to a shared one. The retries span
    // about 5 seconds (200 times 25 ms).
    if (::flock(hold->fd, LOCK_SH | LOCK_NB) == 0) break;
    ::usleep(25'000);
  }
  return hold->alone;
}

}  // namespace kivo::platform
