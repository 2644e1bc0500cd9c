#include "library/file_rules.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace kivo::library {
namespace fs = std::filesystem;

bool plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.size() > kMaxNameBytes) return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string invalid_name(std::string_view name, std::string_view folder_label) {
  return fmt::format("Invalid file name '{}': it must be a plain file name inside the {} folder", lossy_utf8(name),
                     folder_label);
}

bool strictly_inside(const fs::path& path, const fs::path& folder) {
  auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return f == folder.end() && p != path.end();
}

namespace {

bool inside_any(const fs::path& real, std::span<const fs::path> roots) {
  for (const auto& root : roots) {
    std::error_code ec;
    fs::path r = fs::canonical(root, ec);
    if (!ec && strictly_inside(real, r)) return true;
  }
  return false;
}

}  // namespace

Located locate_file(const fs::path& path, std::span<const fs::path> roots) {
  if (path.empty()) return {};
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (ec) return {};
  if (!inside_any(real, roots)) return {Where::outside, real};
  return {Where::inside, real};
}

Located locate_entry(const fs::path& path, std::span<const fs::path> roots) {
  fs::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return {};
  std::error_code ec;
  fs::path parent = fs::canonical(path.has_parent_path() ? path.parent_path() : fs::path("."), ec);
  if (ec) return {};
  fs::path entry = parent / name;
  if (!fs::exists(fs::symlink_status(entry, ec))) return {};
  fs::path real = fs::canonical(entry, ec);
  if (ec) return {Where::outside, entry};  // a broken link: where it points is unknown
  if (!inside_any(entry, roots) || !inside_any(real, roots)) return {Where::outside, entry};
  return {Where::inside, entry};
}

std::string indented_json(const json& value) { return value.dump(2, ' ', false, json::error_handler_t::replace); }

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0.
std::size_t sequence_length(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n;
  unsigned lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c == 0xE0) n = 3, lo = 0xA0;
  else if (c >= 0xE1 && c <= 0xEC) n = 3;
  else if (c == 0xED) n = 3, hi = 0x9F;
  else if (c >= 0xEE && c <= 0xEF) n = 3;
  else if (c == 0xF0) n = 4, lo = 0x90;
  else if (c >= 0xF1 && c <= 0xF3) n = 4;
  else if (c == 0xF4) n = 4, hi = 0x8F;
  else return 0;
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return n;
}

}  // namespace

bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = sequence_length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = sequence_length(text, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string path_text(const fs::path& path) { return lossy_utf8(path.native()); }

std::string os_message(int err) { return std::system_category().message(err); }

Result<std::string> read_whole_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_message(errno));
  std::string out;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(os_message(err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<json> read_json_index(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec))) return nullptr;
  auto text = read_whole_file(file);
  if (!text) return fail(text.error());
  if (!valid_utf8(*text)) return fail(fmt::format("{} is not valid UTF-8 text", file.filename().string()));
  auto parsed = json::parse(*text, nullptr, false);
  if (parsed.is_discarded()) return nullptr;
  return parsed;
}

Result<void> unlink_entry(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) return fail(os_message(errno));
  return {};
}

}  // namespace kivo::library
