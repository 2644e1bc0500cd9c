#include "session/import.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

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

#include "core/log.hpp"
#include "platform/atomic_file.hpp"
#include "session/package.hpp"
#include "session/zip_util.hpp"

namespace kivo::session {
namespace fs = std::filesystem;

namespace {

// One import or recovery at a time: both own the folders beside the library.
std::mutex& swap_mutex() {
  static std::mutex mu;
  return mu;
}

std::string invalid(std::string_view why) { return fmt::format("Not a valid Kivo session ({})", why); }

std::string name_text(std::string_view name) { return json(std::string(name)).dump(-1, ' ', false, json::error_handler_t::replace); }

std::string sys_error(int err) { return std::strerror(err); }


// The archive, discarded when the import ends (it is only read).
struct Archive {
  zip_t* za = nullptr;
  ~Archive() {
    if (za) zip_discard(za);
  }
};

enum class Place { library, blob, ignored };

struct Planned {
  zip_uint64_t index = 0;
  std::string name;  // the entry's name as it stands in the package
  std::string path;  // below the library root or the unpacking folder
  Place place = Place::ignored;
  bool folder = false;
  std::uint64_t size = 0;
};

// An entry read whole into memory; only for the manifest and the dumps.
Result<std::string> read_small(zip_t* za, const Planned& e, std::uint64_t cap, std::string_view what) {
  if (e.size > cap) return fail(invalid(fmt::format("{} is larger than {} bytes", what, cap)));
  zip_file_t* zf = zip_fopen_index(za, e.index, 0);
  if (!zf) return fail(fmt::format("Could not read {}: {}", name_text(e.name), zip_strerror(za)));
  std::string out;
  out.resize(static_cast<std::size_t>(e.size));
  std::uint64_t got = 0;
  char extra;
  for (;;) {
    zip_int64_t n = got < e.size ? zip_fread(zf, out.data() + got, e.size - got) : zip_fread(zf, &extra, 1);
    if (n < 0) {
      std::string why = zip_file_strerror(zf);
      zip_fclose(zf);
      return fail(fmt::format("Could not read {}: {}", name_text(e.name), why));
    }
    if (n == 0) break;
    if (got >= e.size) {
      zip_fclose(zf);
      return fail(invalid(fmt::format("{} holds more than it declares", name_text(e.name))));
    }
    got += static_cast<std::uint64_t>(n);
  }
  zip_fclose(zf);
  if (got != e.size) return fail(invalid(fmt::format("{} holds less than it declares", name_text(e.name))));
  return out;
}

// Streams one entry into a new file; never more bytes than the entry declares.
Result<void> unpack_file(zip_t* za, const Planned& e, const fs::path& target, std::vector<std::uint8_t>& buf) {
  zip_file_t* zf = zip_fopen_index(za, e.index, 0);
  if (!zf) return fail(fmt::format("Could not unpack {}: {}", name_text(e.name), zip_strerror(za)));
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    int err = errno;
    zip_fclose(zf);
    return fail(fmt::format("Could not unpack {}: {}", name_text(e.name), sys_error(err)));
  }
  std::string error;
  std::uint64_t written = 0;
  for (;;) {
    zip_int64_t n = zip_fread(zf, buf.data(), buf.size());
    if (n < 0) {
      error = fmt::format("Could not unpack {}: {}", name_text(e.name), zip_file_strerror(zf));
      break;
    }
    if (n == 0) break;
    written += static_cast<std::uint64_t>(n);
    if (written > e.size) {
      error = invalid(fmt::format("{} holds more than it declares", name_text(e.name)));
      break;
    }
    if (!platform::write_all(fd, buf.data(), static_cast<std::size_t>(n))) {
      error = fmt::format("Could not unpack {}: {}", name_text(e.name), sys_error(errno));
      break;
    }
  }
  if (error.empty() && written != e.size) error = invalid(fmt::format("{} holds less than it declares", name_text(e.name)));
  if (zip_fclose(zf) != 0 && error.empty()) error = fmt::format("Could not unpack {}: damaged entry", name_text(e.name));
  if (::close(fd) != 0 && error.empty()) error = fmt::format("Could not unpack {}: {}", name_text(e.name), sys_error(errno));
  if (!error.empty()) return fail(error);
  return {};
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

  Archive archive;
  int open_error = 0;
  archive.za = zip_open(package.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &open_error);
  if (!archive.za) return fail(zip_error_text(open_error));
  zip_t* za = archive.za;

  // 1. Every entry is looked at before anything is written.
  zip_int64_t count = zip_get_num_entries(za, 0);
  if (count < 0) return fail(zip_strerror(za));
  if (static_cast<std::uint64_t>(count) > limits.max_entries)
    return fail(invalid(fmt::format("more than {} entries", limits.max_entries)));
  std::vector<Planned> plan;
  std::map<std::string, std::size_t> at_root;  // manifest, dumps and blobs by name; a later entry wins
  std::uint64_t total = 0;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t st;
    if (zip_stat_index(za, i, 0, &st) != 0) return fail(zip_strerror(za));
    Planned e;
    e.index = i;
    e.name = st.name ? st.name : "";
    auto name = safe_entry_name(e.name);
    if (!name) return fail(invalid(fmt::format("entry {} leaves the package folder", name_text(e.name))));
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
      return fail(invalid(fmt::format("entry {} is encrypted", name_text(e.name))));
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, i, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX) {
      auto type = (attributes >> 16) & S_IFMT;
      if (type == S_IFLNK) return fail(invalid(fmt::format("entry {} is a link", name_text(e.name))));
      if (type != 0 && type != S_IFREG && type != S_IFDIR)
        return fail(invalid(fmt::format("entry {} is not a file", name_text(e.name))));
    }
    e.folder = name->folder;
    e.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    if (e.size > limits.max_total_bytes || (total += e.size) > limits.max_total_bytes)
      return fail(invalid(fmt::format("it unpacks to more than {} bytes", limits.max_total_bytes)));

    const std::string& p = name->path;
    if (p.starts_with(kLibraryPrefix)) {
      e.path = p.substr(kLibraryPrefix.size());
      // Backups, Bibles and the upload cache belong to this installation.
      e.place = is_excluded_library_path(e.path) ? Place::ignored : Place::library;
    } else if (is_blob_entry(p)) {
      e.path = p;
      e.place = e.folder ? Place::ignored : Place::blob;
    }
    if (!e.folder && (p == kManifestEntry || p == kIndexedDbEntry || p == kLocalStorageEntry || is_blob_entry(p)))
      at_root[p] = plan.size();
    plan.push_back(std::move(e));
  }

  // 2. The manifest, the schema and both dumps.
  auto manifest_at = at_root.find(std::string(kManifestEntry));
  if (manifest_at == at_root.end()) return fail("Not a valid Kivo session (missing manifest)");
  auto manifest_text = read_small(za, plan[manifest_at->second], limits.max_manifest_bytes, "manifest.json");
  if (!manifest_text) return fail("Not a valid Kivo session (missing manifest)");
  auto manifest = parse_json(*manifest_text);
  if (!manifest) return fail("Not a valid Kivo session (missing manifest)");
  if (auto bad = schema_error(*manifest)) return fail(*bad);

  json dumps[2];
  const std::string_view dump_names[2] = {kIndexedDbEntry, kLocalStorageEntry};
  for (int d = 0; d < 2; ++d) {
    auto at = at_root.find(std::string(dump_names[d]));
    if (at == at_root.end()) return fail(invalid(fmt::format("{} is missing", dump_names[d])));
    auto text = read_small(za, plan[at->second], limits.max_dump_bytes, dump_names[d]);
    if (!text) return fail(text.error());
    auto parsed = parse_json(*text);
    if (!parsed) return fail(invalid(fmt::format("{} is not valid JSON", dump_names[d])));
    if (!parsed->is_object()) return fail(invalid(fmt::format("{} is not a JSON object", dump_names[d])));
    dumps[d] = std::move(*parsed);
  }
  for (const auto& ref : placeholder_paths(dumps[0])) {
    if (!is_blob_entry(ref)) return fail(invalid(fmt::format("a record points to {}, outside idb-blobs", name_text(ref))));
    if (!at_root.contains(ref)) return fail(invalid(fmt::format("a record points to the missing file {}", name_text(ref))));
  }

  // 3. Unpack: blobs into a temporary folder for the pages, library files into
  //    the new library beside the old one. The old library is not touched yet.
  std::lock_guard lk(swap_mutex());
  auto unpacked = temp.issue(kImportPrefix);
  if (!unpacked) return fail(unpacked.error());
  const std::string id = platform::uuid_v4();
  const SwapNames names = swap_names(library);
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
  fs::create_directories(names.parent, ec);
  if (ec) return fail(ec.message());
  if (::mkdir(new_lib.c_str(), 0755) != 0) return fail(sys_error(errno));

  std::vector<std::uint8_t> buf(std::size_t(1) << 20);
  for (const auto& e : plan) {
    if (e.place == Place::ignored || e.path.empty()) continue;
    fs::path target = (e.place == Place::library ? new_lib : *unpacked) / e.path;
    if (e.folder) {
      fs::create_directories(target, ec);
      if (ec) return fail(fmt::format("Could not unpack {}: {}", name_text(e.name), ec.message()));
      continue;
    }
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail(fmt::format("Could not unpack {}: {}", name_text(e.name), ec.message()));
    if (auto r = unpack_file(za, e, target, buf); !r) return fail(r.error());
  }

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
