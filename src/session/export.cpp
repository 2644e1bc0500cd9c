#include "session/export.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/json_limits.hpp"
#include "core/log.hpp"
#include "core/utf8.hpp"
#include "platform/confine.hpp"
#include "platform/file_walk.hpp"
#include "session/package.hpp"
#include "session/zip_util.hpp"

namespace kivo::session {
namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t kIcon[] = {
#include "session/package_icon.inc"
};

// What the archive writer shares with the entry sources while it writes.
struct WriteRun {
  std::size_t done = 0;
  std::size_t total = 0;
  const ExportProgress* progress = nullptr;
  std::string first_error;
};

// One entry's bytes, read as the writer asks for them: a file streamed in
// pieces (never held whole), or a buffer the export owns.
struct EntrySource {
  fs::path file;
  std::span<const std::uint8_t> memory;
  bool counted = true;  // reported to the progress callback
  WriteRun* run = nullptr;
  int fd = -1;
  std::uint64_t offset = 0;
  bool at_end = false;
  zip_error_t error{};

  zip_int64_t fail_with(int zip_code, int err) {
    zip_error_set(&error, zip_code, err);
    if (run->first_error.empty()) run->first_error = fmt::format("{}: {}", std::strerror(err), file.string());
    return -1;
  }

  static zip_int64_t callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    return static_cast<EntrySource*>(state)->handle(data, len, cmd);
  }

  zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_READABLE;
      case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error);
        if (!st) return -1;
        zip_stat_init(st);
        st->valid = ZIP_STAT_SIZE;
        if (file.empty()) {
          st->size = memory.size();
        } else {
          struct stat sb {};
          if (::stat(file.c_str(), &sb) != 0) return fail_with(ZIP_ER_READ, errno);
          st->size = static_cast<zip_uint64_t>(sb.st_size);
        }
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_OPEN:
        offset = 0;
        at_end = false;
        if (!file.empty()) {
          fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
          if (fd < 0) return fail_with(ZIP_ER_OPEN, errno);
          ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        }
        return 0;
      case ZIP_SOURCE_READ: {
        if (file.empty()) {
          auto n = std::min<std::uint64_t>(len, memory.size() - offset);
          std::memcpy(data, memory.data() + offset, n);
          offset += n;
          at_end = n == 0;
          return static_cast<zip_int64_t>(n);
        }
        for (;;) {
          ssize_t n = ::read(fd, data, len);
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) return fail_with(ZIP_ER_READ, errno);
          at_end = n == 0;
          offset += static_cast<std::uint64_t>(n);
          return n;
        }
      }
      case ZIP_SOURCE_CLOSE:
        if (fd >= 0) ::close(fd);
        fd = -1;
        if (at_end && counted) {
          ++run->done;
          if (*run->progress) {
            try {
              (*run->progress)(run->done, run->total);
            } catch (...) {
              // A failing listener does not stop the package.
              log::dropped("session", "[Session] Reporting the export's progress", log::Level::debug);
            }
          }
        }
        return 0;
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error, data, len);
      case ZIP_SOURCE_FREE:
        if (fd >= 0) ::close(fd);
        fd = -1;
        return 0;
      default:
        zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }
};

struct Listed {
  fs::path source;
  std::string name;
};

// The temporary file beside dest that becomes dest once complete.
fs::path temp_beside(const fs::path& dest) {
  return dest.parent_path() / ("." + dest.filename().string() + ".tmp-" + platform::uuid_v4());
}

Result<void> sync_path(const fs::path& p, int flags) {
  int fd = ::open(p.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) return fail(std::strerror(err));
  return {};
}

// The library root goes into the manifest only when the package carries a path
// under it: an import moves such paths to its own library (the pages' dumps and
// the library's media list), and needs the root for nothing else. A file that
// cannot be read here, or a root that JSON would escape, counts as carrying one.
bool carries_library_paths(const fs::path& staging, const fs::path& library) {
  const std::string root = library.string();
  if (root.find_first_of("\"\\") != std::string::npos) return true;
  const std::pair<fs::path, std::uint64_t> files[] = {{staging / kIndexedDbEntry, kMaxJsonBytes},
                                                      {staging / kLocalStorageEntry, kMaxJsonBytes},
                                                      {library / "media.json", kMaxJsonBytes}};
  for (const auto& [file, cap] : files) {
    std::error_code ec;
    if (!fs::exists(file, ec)) {
      if (ec) return true;
      continue;
    }
    auto text = platform::read_regular_file(file, cap);
    if (!text || names_root(*text, root)) return true;
  }
  return false;
}

}  // namespace

Result<std::string> export_package(platform::IssuedTempFolders& temp, const fs::path& library, const ExportRequest& request,
                                   const ExportProgress& progress, std::chrono::system_clock::time_point now) {
  std::error_code ec;
  auto staging = temp.issued(request.staging_dir, kStagingPrefix);
  if (!staging || staging->filename().string().starts_with(kImportPrefix) || !fs::is_directory(*staging, ec))
    return fail("Staging directory not found");

  // The file list is fixed before anything is written: staged files first, then the library's.
  std::vector<Listed> list;
  platform::walk_files(*staging, [&](const platform::WalkedFile& f) { list.push_back({f.path, f.relative}); });
  std::size_t library_files = 0;
  platform::walk_files(library, [&](const platform::WalkedFile& f) {
    if (is_excluded_library_path(f.relative)) return;
    list.push_back({f.path, std::string(kLibraryPrefix) + f.relative});
    ++library_files;
  });
  const std::size_t n = list.size();
  const int level = package_level(n);

  const std::string root = carries_library_paths(*staging, library) ? library.string() : std::string();
  json manifest = build_manifest({library_files, n}, root, rfc3339_utc(now), request.meta);
  const std::string manifest_bytes = manifest_text(manifest);

  // The destination's folder is the operator's choice: it is not made here.
  const fs::path dest = request.dest;
  const fs::path tmp = temp_beside(dest);
  // Noted until it is renamed or removed: a start removes what a killed export left there.
  const auto noted = temp.note_temp(tmp);

  WriteRun run;
  run.total = n + 1;  // the manifest counts, the icon does not
  run.progress = &progress;
  std::vector<std::unique_ptr<EntrySource>> sources;
  auto add_source = [&](std::unique_ptr<EntrySource> s) {
    s->run = &run;
    zip_error_init(&s->error);
    sources.push_back(std::move(s));
    return sources.back().get();
  };

  int open_error = 0;
  zip_t* za = zip_open(tmp.c_str(), ZIP_CREATE | ZIP_EXCL, &open_error);
  if (!za) return fail(zip_error_text(open_error));
  auto abandon = [&](std::string message) -> Result<std::string> {
    zip_discard(za);
    fs::remove(tmp, ec);
    return fail(std::move(message));
  };

  auto add_entry = [&](const std::string& name, EntrySource* src, EntryMethod method) -> Result<void> {
    zip_source_t* zs = zip_source_function(za, &EntrySource::callback, src);
    if (!zs) return fail(zip_strerror(za));
    // A name that is UTF-8 is marked so (the general-purpose flag's bit 11), so that every reader
    // takes "Café.txt" as written; any other name goes as its bytes, unmarked.
    zip_int64_t idx = zip_file_add(za, name.c_str(), zs, valid_utf8_text(name) ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_RAW);
    if (idx < 0) {
      std::string why = fmt::format("{}: {}", zip_strerror(za), name);
      zip_source_free(zs);
      return fail(why);
    }
    auto i = static_cast<zip_uint64_t>(idx);
    int rc = method.stored ? zip_set_file_compression(za, i, ZIP_CM_STORE, 0)
                           : zip_set_file_compression(za, i, ZIP_CM_DEFLATE, static_cast<zip_uint32_t>(method.level));
    // Every entry carries the ZIP epoch, 1980-01-01 00:00:00.
    if (rc == 0) rc = zip_file_set_dostime(za, i, kZipEpochTime, kZipEpochDate, 0);
    if (rc != 0) return fail(zip_strerror(za));
    return {};
  };

  for (const auto& item : list) {
    auto src = std::make_unique<EntrySource>();
    src->file = item.source;
    if (auto r = add_entry(item.name, add_source(std::move(src)), session_zip_options(item.name, level)); !r)
      return abandon(r.error());
  }
  {
    auto src = std::make_unique<EntrySource>();
    src->memory = std::span(reinterpret_cast<const std::uint8_t*>(manifest_bytes.data()), manifest_bytes.size());
    src->file.clear();
    if (auto r = add_entry(std::string(kManifestEntry), add_source(std::move(src)),
                           session_zip_options(kManifestEntry, level));
        !r)
      return abandon(r.error());
  }
  {
    auto src = std::make_unique<EntrySource>();
    src->memory = std::span(kIcon, sizeof kIcon);
    src->counted = false;
    if (auto r = add_entry(std::string(kIconEntry), add_source(std::move(src)), {true, 0}); !r)
      return abandon(r.error());
  }

  // The archive is written here, entry by entry, into tmp.
  if (zip_close(za) != 0) {
    std::string why = run.first_error.empty() ? std::string(zip_strerror(za)) : run.first_error;
    return abandon(why);
  }
  if (auto r = sync_path(tmp, O_RDONLY); !r) {
    fs::remove(tmp, ec);
    return fail(r.error());
  }
  if (::rename(tmp.c_str(), dest.c_str()) != 0) {
    int err = errno;
    fs::remove(tmp, ec);
    return fail(std::strerror(err));
  }
  (void)sync_path(dest.has_parent_path() ? dest.parent_path() : fs::path("."), O_RDONLY | O_DIRECTORY);

  fs::remove_all(*staging, ec);
  temp.release(*staging);
  return request.dest.string();
}

}  // namespace kivo::session
