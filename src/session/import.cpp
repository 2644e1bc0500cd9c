#include "session/import.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/json_limits.hpp"
#include "core/log.hpp"
#include "platform/atomic_file.hpp"
#include "platform/confine.hpp"
#include "platform/zip_archive.hpp"
#include "session/package.hpp"

namespace kivo::session {
namespace fs = std::filesystem;

namespace {

// One import or recovery at a time: both own the folders beside the library.
std::mutex& swap_mutex() {
  static std::mutex mu;
  return mu;
}

std::string invalid(std::string_view why) { return fmt::format("Not a valid Kivo session ({})", why); }

std::string name_text(std::string_view name) { return platform::entry_text(name); }

std::string sys_error(int err) { return std::strerror(err); }

// Why a dump's text may not be read: nested past the cap, more values than a
// session carries, or more memory than a session may take once read.
std::optional<std::string> dump_over_limits(std::string_view name, std::string_view text, const ImportLimits& limits) {
  const JsonCount count = json_count(text, kMaxJsonDepth);
  if (count.too_deep) return fmt::format("{} is nested more than {} levels deep", name, kMaxJsonDepth);
  if (count.values > limits.max_dump_values)
    return fmt::format("{} holds {} values, more than the {} a session may carry", name, count.values, limits.max_dump_values);
  if (count.built > limits.max_dump_built)
    return fmt::format("{} would take {} in memory, more than the {} a session may take", name,
                       platform::size_text(count.built), platform::size_text(limits.max_dump_built));
  return std::nullopt;
}

enum class Place { library, blob, ignored };

struct Planned {
  const platform::ZipEntry* entry = nullptr;
  std::string path;  // below the library root or the unpacking folder
  Place place = Place::ignored;
};

// The library's own index files and content folders: a package may not turn
// one into the other (a "bookmarks.json/x" entry would leave a folder where
// the index file belongs, and every later backup would fail).
constexpr std::string_view kLibraryFiles[] = {"bookmarks.json", "media.json"};
constexpr std::string_view kLibraryFolders[] = {"Songs", "Notes", "Media", "MediaPlayer", "Bibles", "Backups"};

std::optional<std::string> library_shape_problem(const platform::ZipEntry& e, std::string_view rel) {
  const std::string_view top = rel.substr(0, rel.find('/'));
  const bool below = top.size() < rel.size();
  for (auto f : kLibraryFiles)
    if (top == f && (below || e.folder))
      return fmt::format("entry {} would make the library's {} a folder", name_text(e.name), f);
  for (auto f : kLibraryFolders)
    if (top == f && !below && !e.folder)
      return fmt::format("entry {} would make the library's {} folder a file", name_text(e.name), f);
  return std::nullopt;
}

// The library folders whose whole content a package replaces (Media bar its upload cache).
bool replaced(std::string_view top) { return top == "Songs" || top == "Notes" || top == "MediaPlayer" || top == "Media"; }

// Puts `from` (a file, a link or a folder of the old library) at `to` in the new
// one, unless the package already put something there. Files are hard-linked,
// so the old library stays whole until the swap; where links do not work they
// are copied.
Result<void> carry(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  auto st = fs::symlink_status(from, ec);
  if (ec) return {};  // gone meanwhile
  auto there = fs::symlink_status(to, ec);
  bool occupied = !ec && fs::exists(there);
  if (fs::is_directory(st)) {
    if (occupied && !fs::is_directory(there)) return {};  // the package's file wins
    if (!occupied && ::mkdir(to.c_str(), 0755) != 0) return fail(fmt::format("{}: {}", sys_error(errno), to.string()));
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
      if (auto r = carry(it->path(), to / it->path().filename()); !r) return r;
    }
    if (ec) return fail(fmt::format("{}: {}", ec.message(), from.string()));
    return {};
  }
  if (occupied) return {};
  if (fs::is_symlink(st)) {
    auto target = fs::read_symlink(from, ec);
    if (ec) return fail(fmt::format("{}: {}", ec.message(), from.string()));
    fs::create_symlink(target, to, ec);
    if (ec) return fail(fmt::format("{}: {}", ec.message(), to.string()));
    return {};
  }
  if (!fs::is_regular_file(st)) return {};  // sockets, pipes and devices stay out
  if (::link(from.c_str(), to.c_str()) == 0) return {};
  fs::copy_file(from, to, ec);
  if (ec) return fail(fmt::format("{}: {}", ec.message(), from.string()));
  return {};
}

// Builds the parts of the old library that the package does not replace into the new one.
Result<void> carry_old_library(const fs::path& old_lib, const fs::path& new_lib) {
  std::error_code ec;
  if (!fs::is_directory(old_lib, ec)) return {};
  for (fs::directory_iterator it(old_lib, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string top = it->path().filename().string();
    if (top == "Media" && it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::create_directories(new_lib / "Media", ec);
      if (ec) return fail(ec.message());
      if (fs::exists(fs::symlink_status(it->path() / "Cache", ec)))
        if (auto r = carry(it->path() / "Cache", new_lib / "Media" / "Cache"); !r) return r;
      continue;
    }
    if (replaced(top)) continue;
    if (auto r = carry(it->path(), new_lib / top); !r) return r;
  }
  if (ec) return fail(ec.message());
  return {};
}

Result<void> sync_tree(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(sys_error(errno));
  int rc = ::syncfs(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) return fail(sys_error(err));
  return {};
}

void sync_dir(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

struct SwapNames {
  fs::path library;  // the real library folder (links resolved)
  fs::path parent;
  std::string import_prefix;  // ".<name>.import-"
  std::string old_prefix;     // ".<name>.old-"
};

SwapNames swap_names(const fs::path& library) {
  std::error_code ec;
  SwapNames n;
  n.library = fs::weakly_canonical(fs::absolute(library), ec);
  if (ec) n.library = fs::absolute(library).lexically_normal();
  if (!n.library.has_filename()) n.library = n.library.parent_path();
  n.parent = n.library.parent_path();
  const std::string name = n.library.filename().string();
  n.import_prefix = "." + name + ".import-";
  n.old_prefix = "." + name + ".old-";
  return n;
}

bool uuid_shaped(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen != (s[i] == '-')) return false;
    if (!hyphen && !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
  if (ec) log::warn("session", "[Session] Could not remove {}: {}", p.string(), ec.message());
}

// Exchanges the new library with the old one in one step. Where the file
// system cannot exchange, the old one is first moved aside under a name that
// start-up recovery recognises.
Result<void> swap_in(const SwapNames& names, const fs::path& new_lib, const std::string& id) {
  std::error_code ec;
  auto st = fs::symlink_status(names.library, ec);
  if (!fs::exists(st)) {
    if (::rename(new_lib.c_str(), names.library.c_str()) != 0) return fail(sys_error(errno));
    sync_dir(names.parent);
    return {};
  }
  if (::renameat2(AT_FDCWD, new_lib.c_str(), AT_FDCWD, names.library.c_str(), RENAME_EXCHANGE) == 0) {
    sync_dir(names.parent);
    remove_quietly(new_lib);  // now the old library
    return {};
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP) return fail(sys_error(errno));
  fs::path aside = names.parent / (names.old_prefix + id);
  if (::rename(names.library.c_str(), aside.c_str()) != 0) return fail(sys_error(errno));
  if (::rename(new_lib.c_str(), names.library.c_str()) != 0) {
    int err = errno;
    ::rename(aside.c_str(), names.library.c_str());
    return fail(sys_error(err));
  }
  sync_dir(names.parent);
  remove_quietly(aside);
  return {};
}

}  // namespace

void recover_library_swap(const fs::path& library) {
  std::lock_guard lk(swap_mutex());
  SwapNames names = swap_names(library);
  std::error_code ec;
  std::map<std::string, fs::path> imports, olds;
  for (fs::directory_iterator it(names.parent, ec), end; !ec && it != end; it.increment(ec)) {
    std::string n = it->path().filename().string();
    if (n.starts_with(names.import_prefix) && uuid_shaped(n.substr(names.import_prefix.size())))
      imports[n.substr(names.import_prefix.size())] = it->path();
    else if (n.starts_with(names.old_prefix) && uuid_shaped(n.substr(names.old_prefix.size())))
      olds[n.substr(names.old_prefix.size())] = it->path();
  }
  if (imports.empty() && olds.empty()) return;
  if (!fs::exists(fs::symlink_status(names.library, ec))) {
    // The old library was moved aside and the new one not yet put in its place:
    // the new one was complete, so it goes in; without it the old one comes back.
    for (auto& [id, aside] : olds) {
      auto made = imports.find(id);
      const fs::path& back = made != imports.end() ? made->second : aside;
      if (::rename(back.c_str(), names.library.c_str()) == 0) {
        log::warn("session", "[Session] {} an interrupted library swap: the library is now {}",
                  made != imports.end() ? "Finished" : "Undid", back.string());
        if (made != imports.end()) imports.erase(made);
        else olds.erase(id);
        break;
      }
    }
  }
  for (auto& [id, p] : imports) remove_quietly(p);
  for (auto& [id, p] : olds) remove_quietly(p);
  sync_dir(names.parent);
}

Result<ImportResult> import_package(platform::IssuedTempFolders& temp, const fs::path& library, const fs::path& package,
                                    const ImportLimits& limits) {
  std::error_code ec;
  if (!fs::exists(package, ec)) return fail("Session file not found");

  // 1. Every entry is looked at before anything is written.
  platform::ZipLimits zip_limits;
  zip_limits.max_entries = limits.max_entries;
  zip_limits.max_total_bytes = limits.max_total_bytes;
  zip_limits.free_space_margin = limits.free_space_margin;
  auto opened = platform::ZipArchive::open(package, zip_limits);
  if (!opened) {
    // The archive's own state (not a ZIP, unreadable) stands as it is; what
    // its entries break makes it no valid session.
    const std::string& why = opened.error();
    if (why.starts_with("entry ") || why.starts_with("more than ") || why.starts_with("it unpacks"))
      return fail(invalid(why));
    return fail(why);
  }
  const platform::ZipArchive& archive = *opened;

  std::vector<Planned> plan;
  for (const auto& e : archive.entries()) {
    Planned p{&e};
    const std::string& path = e.path;
    if (path.starts_with(kLibraryPrefix)) {
      p.path = path.substr(kLibraryPrefix.size());
      if (auto bad = library_shape_problem(e, p.path)) return fail(invalid(*bad));
      // Backups, Bibles and the upload cache belong to this installation.
      p.place = p.path.empty() || is_excluded_library_path(p.path) ? Place::ignored : Place::library;
    } else if (is_blob_entry(path)) {
      p.path = path;
      p.place = e.folder ? Place::ignored : Place::blob;
    }
    plan.push_back(std::move(p));
  }

  // 2. The manifest, the schema, both dumps and the library's index files.
  const platform::ZipEntry* manifest_entry = archive.find_file(kManifestEntry);
  if (!manifest_entry) return fail("Not a valid Kivo session (missing manifest)");
  auto manifest_text = archive.read(*manifest_entry, limits.max_manifest_bytes);
  if (!manifest_text) return fail(invalid(manifest_text.error()));
  // A manifest that is no JSON counts as missing; one past the caps says so.
  if (auto why = json_over_limits(*manifest_text, {kMaxJsonDepth, limits.max_manifest_bytes}))
    return fail(invalid("manifest.json cannot be read: " + *why));
  auto manifest = parse_json_bounded(*manifest_text, kMaxJsonDepth, limits.max_manifest_bytes);
  if (!manifest) return fail("Not a valid Kivo session (missing manifest)");
  if (auto bad = schema_error(*manifest)) return fail(*bad);

  json dumps[2];
  const std::string_view dump_names[2] = {kIndexedDbEntry, kLocalStorageEntry};
  for (int d = 0; d < 2; ++d) {
    const platform::ZipEntry* entry = archive.find_file(dump_names[d]);
    if (!entry) return fail(invalid(fmt::format("{} is missing", dump_names[d])));
    auto text = archive.read(*entry, limits.max_dump_bytes);
    if (!text) return fail(invalid(text.error()));
    // Counted before anything is built: a short text of tiny values ("[0,0,…]") would take many
    // times its size once read.
    if (auto why = dump_over_limits(dump_names[d], *text, limits)) return fail(invalid(*why));
    auto parsed = parse_json_bounded(*text, JsonLimits{kMaxJsonDepth, limits.max_dump_bytes, limits.max_dump_built});
    if (!parsed) return fail(invalid(fmt::format("{} is not valid JSON", dump_names[d])));
    if (!parsed->is_object()) return fail(invalid(fmt::format("{} is not a JSON object", dump_names[d])));
    dumps[d] = std::move(*parsed);
  }
  for (const auto& ref : placeholder_paths(dumps[0])) {
    if (!is_blob_entry(ref)) return fail(invalid(fmt::format("a record points to {}, outside idb-blobs", name_text(ref))));
    if (!archive.find_file(ref)) return fail(invalid(fmt::format("a record points to the missing file {}", name_text(ref))));
  }
  if (auto bad = check_dump(dumps[0])) return fail(invalid(*bad));
  // The console reads these at start; one it cannot read would stop every later start.
  for (auto index : kLibraryFiles) {
    const platform::ZipEntry* entry = archive.find_file(std::string(kLibraryPrefix) + std::string(index));
    if (!entry) continue;
    auto text = archive.read(*entry, limits.max_index_bytes);
    if (!text) return fail(invalid(text.error()));
    if (auto why = json_over_limits(*text, {kMaxJsonDepth, limits.max_index_bytes}))
      return fail(invalid(fmt::format("library/{} cannot be read: {}", index, *why)));
  }

  // 3. Unpack: blobs into a temporary folder for the pages, library files into
  //    the new library beside the old one. The old library is not touched yet.
  std::lock_guard lk(swap_mutex());
  const SwapNames names = swap_names(library);
  fs::create_directories(names.parent, ec);
  if (ec) return fail(ec.message());
  // Both land on disk: the library's file system and the temporary folder's
  // are checked before anything is written.
  std::uint64_t library_bytes = 0, blob_bytes = 0;
  for (const auto& p : plan) {
    if (p.place == Place::library) library_bytes += p.entry->size;
    if (p.place == Place::blob) blob_bytes += p.entry->size;
  }
  if (auto why = platform::free_space_problem(names.parent, library_bytes, limits.free_space_margin)) return fail(*why);
  if (auto why = platform::free_space_problem(temp.root(), blob_bytes, limits.free_space_margin)) return fail(*why);

  auto unpacked = temp.issue(kImportPrefix);
  if (!unpacked) return fail(unpacked.error());
  const std::string id = platform::uuid_v4();
  const fs::path new_lib = names.parent / (names.import_prefix + id);
  bool swapped = false;
  struct Undo {
    platform::IssuedTempFolders& temp;
    const fs::path& unpacked;
    const fs::path& new_lib;
    bool& swapped;
    bool keep_unpacked = false;
    ~Undo() {
      std::error_code e;
      if (!swapped) fs::remove_all(new_lib, e);
      if (!keep_unpacked) {
        fs::remove_all(unpacked, e);
        temp.release(unpacked);
      }
    }
  } undo{temp, *unpacked, new_lib, swapped};

  if (::mkdir((*unpacked / kBlobFolder).c_str(), 0700) != 0) return fail(sys_error(errno));
  if (::mkdir(new_lib.c_str(), 0755) != 0) return fail(sys_error(errno));

  std::map<const platform::ZipEntry*, fs::path> targets;
  for (const auto& p : plan) {
    if (p.place == Place::ignored || p.path.empty()) continue;
    targets[p.entry] = (p.place == Place::library ? new_lib : *unpacked) / p.path;
  }
  auto put = archive.unpack(
      [&](const platform::ZipEntry& e) -> std::optional<fs::path> {
        auto it = targets.find(&e);
        if (it == targets.end()) return std::nullopt;
        return it->second;
      },
      new_lib);
  if (!put) return fail(put.error().starts_with("\"") ? invalid(put.error()) : put.error());

  // 4. What stays of the old library, then the kind folders the program expects.
  if (auto r = carry_old_library(names.library, new_lib); !r) return fail("Could not keep the library's own files: " + r.error());
  for (const char* kind : {"Songs", "Media", "Notes", "Bibles"}) {
    fs::create_directories(new_lib / kind, ec);
    if (ec) return fail(ec.message());
  }
  if (auto r = sync_tree(new_lib); !r) return fail(r.error());

  // 5. The swap.
  if (auto r = swap_in(names, new_lib, id); !r) return fail("Could not put the new library in place: " + r.error());
  swapped = true;
  undo.keep_unpacked = true;

  ImportResult out;
  out.unpacked = *unpacked;
  out.manifest = std::move(*manifest);
  out.indexeddb = std::move(dumps[0]);
  out.localstorage = std::move(dumps[1]);
  return out;
}

}  // namespace kivo::session
