#pragma once
// Paths and names that come from outside the process (a page, a phone, a
// package, the network, a file the operator picked): the one place that says
// whether they stay inside the folders they are meant for, and the one way
// such a file is opened for reading.
//
// - A plain name can only ever name an entry directly inside its folder.
// - A relative path (a staged file, an archive entry) is taken apart by name
//   and may not climb above its folder.
// - Reading follows links and must land inside the roots; removal keeps the
//   entry's own name, so a link is removed itself, never what it points to.
// - A file is opened without blocking and refused unless it is a regular
//   file: a FIFO, a socket or a device never holds a reader up.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kivo::platform {

// Longest name a folder entry may have, in bytes.
inline constexpr std::size_t kMaxNameBytes = 255;

// Not empty, not "." or "..", without '/', '\' or NUL, at most kMaxNameBytes bytes.
bool is_plain_file_name(std::string_view name);

// True when `path` lies below `folder` (not equal to it), compared name by
// name; both in the same form (canonical, or lexically normal).
bool strictly_inside(const std::filesystem::path& path, const std::filesystem::path& folder);
// The same, or equal to it.
bool inside_or_at(const std::filesystem::path& path, const std::filesystem::path& folder);

// A relative path from outside, "/"-joined: '/' and '\' both separate, empty
// and "." parts are dropped, ".." steps back over the part before it. Nothing
// when it starts at a root or a drive ("C:"), holds a NUL, steps above its
// start, or has a part longer than kMaxNameBytes. The result may be empty
// (for "./").
std::optional<std::string> relative_path(std::string_view raw);

// An archive entry's name: its relative_path, and whether it names a folder
// (it ends in '/' or '\').
struct EntryName {
  std::string path;
  bool folder = false;
};
std::optional<EntryName> archive_entry_name(std::string_view raw);

enum class Where { inside, missing, outside };

struct Located {
  Where where = Where::missing;
  std::filesystem::path path;  // inside: canonical for reading, the entry itself for removal
};

// For reading: `path` with every link followed. Inside when the result lies
// below one of `roots` (each resolved too); missing when nothing is there (or
// a link is broken) at a place below the roots; outside otherwise, whether or
// not anything is there.
Located locate_file(const std::filesystem::path& path, std::span<const std::filesystem::path> roots);

// For removal: the folder part is resolved and the entry's own name kept.
// Inside only when both the entry and what it resolves to lie below the
// roots; a link that points out is outside.
Located locate_entry(const std::filesystem::path& path, std::span<const std::filesystem::path> roots);

// An open descriptor, closed with its owner.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_ = -1;
};

struct OpenedFile {
  Fd fd;
  std::uint64_t size = 0;
  dev_t device = 0;
  ino_t inode = 0;
};

// Opens a file for reading without waiting on it (O_NONBLOCK, so a FIFO or a
// device cannot block the open), then refuses anything but a regular file
// ("… is not a regular file"). Other failures carry the system's message.
// With `no_follow` a link at the last name is refused too.
Result<OpenedFile> open_regular_file(const std::filesystem::path& path, bool no_follow = false);

// The whole of a regular file, at most `cap` bytes; a longer file is refused
// with "… is larger than N bytes" before anything is read.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t cap);

// "12 MiB", "640 KiB", "37 bytes": a size for a message.
std::string size_text(std::uint64_t bytes);

// What a message shows of a name, a path or an id from outside: its bytes that
// are not UTF-8 replaced (U+FFFD), and no more than about `max_bytes` of it; a
// longer one is cut at a character boundary and ends in "… (N bytes)".
inline constexpr std::size_t kShownBytes = 240;
std::string shown(std::string_view text, std::size_t max_bytes = kShownBytes);

}  // namespace kivo::platform
