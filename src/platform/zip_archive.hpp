#pragma once
// The one way an archive from outside is unpacked: Bible packs, update
// packages and session packages. Opening an archive lists and checks every
// entry before a byte is written: entry names by the one rule for relative
// paths (platform/confine), no links, devices or encrypted entries, caps on
// the number of entries and on the declared unpacked size, and no entry that
// would turn a file of the archive into a folder or a folder into a file.
// Unpacking checks the free space first (with a margin), streams each entry
// (never more than it declares) and stops at the first failure with its
// cause. Callers unpack into a staging folder of their own and move it into
// place once everything came out whole.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kivo::platform {

struct ZipLimits {
  std::uint64_t max_entries = 100'000;
  std::uint64_t max_total_bytes = 8ull << 30;  // declared unpacked size of all entries together
  // Unpacking leaves at least this much free on the file system it writes to.
  std::uint64_t free_space_margin = 64ull << 20;
  // An entry whose name leaves the folder refuses the archive, or is left out.
  bool skip_unsafe_names = false;
  // Files keep their executable bits (program packages); otherwise 0644.
  bool keep_exec_bits = false;
};

struct ZipEntry {
  std::uint64_t index = 0;
  std::string name;  // as stored, byte for byte
  std::string path;  // relative_path of the name; empty for a top folder entry ("./")
  bool folder = false;
  std::uint64_t size = 0;  // declared, unpacked
  unsigned mode = 0;       // permission bits the archive gives (0 when none)
};

// An entry's name for a message, in double quotes with JSON escapes.
std::string entry_text(std::string_view name);

class ZipArchive {
 public:
  // Opens `file` (a regular file, opened without blocking) and checks every
  // entry. The refusals name the entry: "entry \"../x\" leaves the package
  // folder", "entry \"a\" is a link", "more than 100000 entries", "it unpacks
  // to more than 8589934592 bytes (entry \"big\")", "entry \"a/b\" would make the file \"a\" a
  // folder"; an unreadable archive gives "Not a zip archive" and the like.
  static Result<ZipArchive> open(const std::filesystem::path& file, const ZipLimits& limits = {});

  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;
  ~ZipArchive();

  // The checked entries in stored order (left-out names not among them).
  const std::vector<ZipEntry>& entries() const { return entries_; }
  // The last file entry with this path, if any.
  const ZipEntry* find_file(std::string_view path) const;

  // One entry whole, when it declares at most `cap` bytes ("… is larger than N bytes").
  Result<std::string> read(const ZipEntry& entry, std::uint64_t cap) const;

  // Unpacks the entries `place` gives a target path (nullopt: left out), in
  // stored order; folders are made with their parents. First checks that the
  // file system holding `space_at` has room for the placed files and the
  // margin. New files are made without following links.
  using Place = std::function<std::optional<std::filesystem::path>(const ZipEntry&)>;
  Result<void> unpack(const Place& place, const std::filesystem::path& space_at) const;
  // Every entry below `folder`.
  Result<void> unpack_into(const std::filesystem::path& folder) const;

 private:
  struct Handle;
  ZipArchive() = default;
  std::unique_ptr<Handle> handle_;
  std::vector<ZipEntry> entries_;
  ZipLimits limits_;
};

// Why the file system holding `at` has no room for `bytes` more and the
// margin, or nothing when it has.
std::optional<std::string> free_space_problem(const std::filesystem::path& at, std::uint64_t bytes,
                                              std::uint64_t margin);

}  // namespace kivo::platform
