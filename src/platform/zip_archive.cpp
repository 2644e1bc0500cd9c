/*
 * Reads zip archives through libzip and refuses unsuitable ones before anything is unpacked.
 * Opening walks the entries once, checks name, type, encryption, declared size and fit with
 * earlier paths, and keeps the accepted ones in stored order. Reading and unpacking then work from
 * that list and hold each entry to its declared size, since the totals and the free-space check
 * rest on those figures. Unpacking picks all targets first, checks the space, then writes entry by
 * entry and stops at the first error.
 */
#include "platform/zip_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "platform/atomic_file.hpp"
#include "platform/confine.hpp"

namespace kivo::platform {
namespace fs = std::filesystem;

namespace {

std::string os_text(int err) { return std::system_category().message(err); }

// Our own words for why an archive does not open; libzip's own texts ("File
// already exists", "Read error") say little to an operator.
std::string open_error_text(int code, int sys) {
  // The system's reason is added only for open, read and seek failures, and only when sys is not
  // 0.
  switch (code) {
    case ZIP_ER_NOZIP:
    case ZIP_ER_INCONS:
    case ZIP_ER_EOF: return "Not a zip archive";
    case ZIP_ER_MULTIDISK: return "The archive is split over several files";
    case ZIP_ER_MEMORY: return "Not enough memory to read the archive";
    case ZIP_ER_NOENT: return "The archive was not found";
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK: return sys ? "The archive could not be read: " + os_text(sys) : "The archive could not be read";
    default: return "The archive could not be read";
  }
}

}  // namespace

// Owns the libzip archive. zip_discard closes it without writing anything back, and closes the
// descriptor handed over in open.
struct ZipArchive::Handle {
  zip_t* za = nullptr;
  ~Handle() {
    if (za) zip_discard(za);
  }
};

std::string entry_text(std::string_view name) {
  // Bytes that are not valid UTF-8 become replacement characters; the default error handler would
  // throw on them.
  return json(std::string(name)).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Defaulted here and not in the header because unique_ptr needs the complete Handle to destroy it.
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

Result<ZipArchive> ZipArchive::open(const fs::path& file, const ZipLimits& limits) {
  auto opened = open_regular_file(file);
  if (!opened) return fail(opened.error());
  int code = 0;
  zip_t* za = zip_fdopen(opened->fd.get(), ZIP_CHECKCONS, &code);
  if (!za) return fail(open_error_text(code, 0));
  // Without the release the descriptor would be closed twice. When zip_fdopen fails it does not
  // take the descriptor, which is why this comes after the check.
  opened->fd.release();  // the archive owns it now
  ZipArchive archive;
  // Handed over at once, so that each refusal below also closes the archive.
  archive.handle_ = std::make_unique<Handle>();
  archive.handle_->za = za;
  archive.limits_ = limits;

  const zip_int64_t count = zip_get_num_entries(za, 0);
  if (count < 0) return fail("Not a zip archive");
  if (static_cast<std::uint64_t>(count) > limits.max_entries)
    return fail(fmt::format("more than {} entries", limits.max_entries));

  // What each path is so far: a file, or a folder (named or implied by an entry below it).
  std::map<std::string, bool, std::less<>> is_folder;
  // Records e.path and its parents, and reports a clash with what earlier entries made of them.
  // With "a" stored as a file, "a/b" is refused because "a" would have to be a folder; in the
  // reverse order, "a" is refused for replacing a folder. Two files with the same path pass.
  auto shape_problem = [&](const ZipEntry& e) -> std::optional<std::string> {
    if (e.path.empty()) return std::nullopt;
    // For "a/b/c" this visits "a", then "a/b".
    for (std::size_t slash = e.path.find('/'); slash != std::string::npos; slash = e.path.find('/', slash + 1)) {
      const std::string parent = e.path.substr(0, slash);
      auto [it, fresh] = is_folder.emplace(parent, true);
      if (!fresh && !it->second)
        return fmt::format("entry {} would make the file {} a folder", entry_text(e.name), entry_text(parent));
    }
    auto [it, fresh] = is_folder.emplace(e.path, e.folder);
    if (!fresh && it->second != e.folder)
      return e.folder ? fmt::format("entry {} would make the file {} a folder", entry_text(e.name), entry_text(e.path))
                      : fmt::format("entry {} would replace the folder {} by a file", entry_text(e.name),
                                    entry_text(e.path));
    return std::nullopt;
  };

  std::uint64_t total = 0;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    // Names are taken byte for byte: a name that is not UTF-8 comes out as it went in.
    if (zip_stat_index(za, i, ZIP_FL_ENC_RAW, &st) != 0) return fail("Not a zip archive");
    ZipEntry e;
    e.index = i;
    e.name = st.name ? st.name : "";
    auto name = archive_entry_name(e.name);
    if (!name) {
      // A left-out entry skips the checks below and adds nothing to the total, though it did count
      // towards max_entries.
      if (limits.skip_unsafe_names) continue;
      return fail(fmt::format("entry {} leaves the package folder", entry_text(e.name)));
    }
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
      return fail(fmt::format("entry {} is encrypted", entry_text(e.name)));
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, i, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX) {
      // Unix archives keep st_mode in the upper 16 bits: 0x81ED0000 gives 0100755, a regular file
      // with permissions 0755.
      const auto mode = attributes >> 16;
      const auto type = mode & S_IFMT;
      if (type == S_IFLNK) return fail(fmt::format("entry {} is a link", entry_text(e.name)));
      // Type 0 means the archive gives permissions without a file type, which is accepted.
      if (type != 0 && type != S_IFREG && type != S_IFDIR)
        return fail(fmt::format("entry {} is not a file", entry_text(e.name)));
      e.mode = mode & 07777;
      // The attributes can mark a folder whose name does not end in a slash.
      if (type == S_IFDIR) name->folder = true;
    }
    e.path = std::move(name->path);
    e.folder = name->folder;
    // An undeclared size counts as 0, so such an entry is refused on reading or unpacking if it
    // holds any data.
    e.size = e.folder ? 0 : ((st.valid & ZIP_STAT_SIZE) ? st.size : 0);
    // Testing e.size alone first keeps a huge declared size from wrapping the sum: under the
    // default limit of 8 GiB, total never passes 16 GiB.
    if (e.size > limits.max_total_bytes || (total += e.size) > limits.max_total_bytes)
      return fail(fmt::format("it unpacks to more than {} bytes (entry {})", limits.max_total_bytes, entry_text(e.name)));
    if (auto why = shape_problem(e)) return fail(*why);
    archive.entries_.push_back(std::move(e));
  }
  return archive;
}

const ZipEntry* ZipArchive::find_file(std::string_view path) const {
  // Searched from the end, so that among duplicates the result is the entry that unpacking to the
  // same target would leave in place.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (!it->folder && it->path == path) return &*it;
  return nullptr;
}

Result<std::string> ZipArchive::read(const ZipEntry& e, std::uint64_t cap) const {
  // Checked before the buffer is allocated, so cap also bounds the memory used.
  if (e.size > cap) return fail(fmt::format("{} is larger than {} bytes", e.path, cap));
  zip_file_t* zf = zip_fopen_index(handle_->za, e.index, 0);
  if (!zf) return fail(fmt::format("Could not read {}: {}", entry_text(e.name), zip_strerror(handle_->za)));
  std::string out(static_cast<std::size_t>(e.size), '\0');
  std::uint64_t got = 0;
  std::string error;
  for (;;) {
    char extra;
    // Once the declared bytes are in, one more byte is requested. For a size of 10, the read at
    // got = 10 must return 0; a returned byte means the entry is longer than declared. Reaching
    // the end also lets libzip compare the checksum.
    zip_int64_t n = got < e.size ? zip_fread(zf, out.data() + got, e.size - got) : zip_fread(zf, &extra, 1);
    if (n < 0) {
      error = fmt::format("Could not read {}: {}", entry_text(e.name), zip_file_strerror(zf));
      break;
    }
    if (n == 0) break;
    if (got >= e.size) {
      error = fmt::format("{} holds more than it declares", entry_text(e.name));
      break;
    }
    got += static_cast<std::uint64_t>(n);
  }
  zip_fclose(zf);
  if (error.empty() && got != e.size) error = fmt::format("{} holds less than it declares", entry_text(e.name));
  if (!error.empty()) return fail(error);
  return out;
}

std::optional<std::string> free_space_problem(const fs::path& at, std::uint64_t bytes, std::uint64_t margin) {
  // The nearest folder that exists says which file system the files land on.
  fs::path probe = at;
  std::error_code ec;
  while (!probe.empty() && !fs::exists(probe, ec) && probe.has_parent_path() && probe.parent_path() != probe)
    probe = probe.parent_path();
  struct statvfs vfs {};
  if (::statvfs(probe.c_str(), &vfs) != 0) return fmt::format("The free space could not be checked: {}", os_text(errno));
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize.
  const std::uint64_t free_bytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  // Compared by subtraction because bytes + margin could overflow. With 100 MiB free and a margin
  // of 64 MiB, up to 36 MiB fit.
  if (free_bytes >= margin && free_bytes - margin >= bytes) return std::nullopt;
  return fmt::format("Not enough free disk space: unpacking needs {} and {} more to spare, but only {} are free",
                     size_text(bytes), size_text(margin), size_text(free_bytes));
}

Result<void> ZipArchive::unpack(const Place& place, const fs::path& space_at) const {
  // The pointers refer into entries_, which stays unchanged during this const call. place is asked
  // about each entry before the first write, so it must not rely on earlier files being there.
  std::vector<std::pair<const ZipEntry*, fs::path>> placed;
  std::uint64_t bytes = 0;
  for (const auto& e : entries_) {
    auto target = place(e);
    if (!target) continue;
    bytes += e.size;
    placed.emplace_back(&e, std::move(*target));
  }
  if (auto why = free_space_problem(space_at, bytes, limits_.free_space_margin)) return fail(*why);

  std::vector<std::uint8_t> buf(std::size_t(1) << 20);
  std::error_code ec;
  for (const auto& [e, target] : placed) {
    const std::string name = entry_text(e->name);
    if (e->folder) {
      fs::create_directories(target, ec);
      if (ec) return fail(fmt::format("Could not unpack {}: {}", name, ec.message()));
      continue;
    }
    // An archive may hold "a/b" without an entry for "a", so parents are made here too.
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail(fmt::format("Could not unpack {}: {}", name, ec.message()));
    zip_file_t* zf = zip_fopen_index(handle_->za, e->index, 0);
    if (!zf) return fail(fmt::format("Could not unpack {}: {}", name, zip_strerror(handle_->za)));
    // One executable bit is enough: 0744 becomes 0755, while 0640 becomes 0644. Other bits from
    // the archive, setuid among them, are dropped.
    const mode_t mode = limits_.keep_exec_bits && (e->mode & 0111) ? 0755 : 0644;
    // O_TRUNC lets a later duplicate replace an earlier one. O_NOFOLLOW covers the last part of
    // the path only: a link there makes the open fail.
    Fd fd{::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode)};
    if (!fd) {
      // Saved first, because zip_fclose may change errno.
      const int err = errno;
      zip_fclose(zf);
      return fail(fmt::format("Could not unpack {}: {}", name, os_text(err)));
    }
    std::string error;
    std::uint64_t written = 0;
    for (;;) {
      zip_int64_t n = zip_fread(zf, buf.data(), buf.size());
      if (n < 0) {
        error = fmt::format("Could not unpack {}: {}", name, zip_file_strerror(zf));
        break;
      }
      if (n == 0) break;
      written += static_cast<std::uint64_t>(n);
      // Tested before the write, so no block that passes the declared size reaches the disk.
      if (written > e->size) {
        error = fmt::format("{} holds more than it declares", name);
        break;
      }
      if (!write_all(fd.get(), buf.data(), static_cast<std::size_t>(n))) {
        error = fmt::format("Could not unpack {}: {}", name, os_text(errno));
        break;
      }
    }
    if (error.empty() && written != e->size) error = fmt::format("{} holds less than it declares", name);
    if (zip_fclose(zf) != 0 && error.empty()) error = fmt::format("Could not unpack {}: damaged entry", name);
    // The mode given to open is reduced by the umask and ignored for an existing file. Under umask
    // 077 a 0755 file would come out as 0700; fchmod sets it exactly.
    if (error.empty() && limits_.keep_exec_bits && ::fchmod(fd.get(), mode) != 0)
      error = fmt::format("Could not unpack {}: {}", name, os_text(errno));
    // Closed by hand because some file systems report a failed write only here; release keeps fd
    // from closing it again.
    if (::close(fd.release()) != 0 && error.empty()) error = fmt::format("Could not unpack {}: {}", name, os_text(errno));
    // The partial file and those written before it stay on disk for the caller to clear.
    if (!error.empty()) return fail(error);
  }
  return {};
}

Result<void> ZipArchive::unpack_into(const fs::path& folder) const {
  return unpack(
      [&](const ZipEntry& e) -> std::optional<fs::path> {
        // A top folder entry such as "./" has an empty path and needs no target of its own.
        if (e.path.empty()) return std::nullopt;
        return folder / e.path;
      },
      folder);
}

}  // namespace kivo::platform
