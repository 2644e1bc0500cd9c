/*
 * Decides how a file request is answered and returns the decision as a FilePlan, without sending a
 * byte. plan_local_file resolves the path and checks the scope before plan_file opens it, while
 * plan_bundled_file looks up a key in the asset table and keeps the bytes in memory. Both ways end
 * in plan_range, which adds the validators, lets If-Range decide whether the Range counts, and
 * sets status, offset and length. Requests refused earlier carry only the base headers.
 */
#include "bridge/local_files.hpp"

#include <sys/stat.h>

#include <charconv>
#include <ctime>

#include <fmt/format.h>

#include "context/assets.hpp"
#include "core/percent.hpp"

namespace kivo::bridge {

namespace fs = std::filesystem;

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Takes plain digits only: "12x", "+5" and a value too large for 64 bits all give nullopt, so
// parse_range treats an overflow like a malformed header.
std::optional<std::uint64_t> number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

const std::vector<std::pair<std::string, std::string>>& base_headers() {
  static const std::vector<std::pair<std::string, std::string>> h = {
      {"Accept-Ranges", "bytes"}, {"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}};
  return h;
}

// The names come from fixed tables because an HTTP date is English in any locale; time 0 gives
// "Thu, 01 Jan 1970 00:00:00 GMT".
std::string http_date(std::time_t t) {
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return fmt::format("{}, {:02d} {} {:04d} {:02d}:{:02d}:{:02d} GMT", days[tm.tm_wday % 7], tm.tm_mday,
                     months[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace

FileValidators file_validators(int fd) {
  FileValidators v;
  struct stat st {};
  // Empty validators make plan_range send no ETag and make any If-Range fail, which leads to the
  // whole file.
  if (::fstat(fd, &st) != 0) return v;
  // The change time moves with every write (and with every setting of the
  // modification time), so the tag names one content.
  const auto ns =
      static_cast<std::uint64_t>(st.st_ctim.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(st.st_ctim.tv_nsec);
  // Inode 255, size 4096 and a change time of 1 ns give "ff-1000-1"; the quotes are part of the
  // tag.
  v.etag = fmt::format("\"{:x}-{:x}-{:x}\"", static_cast<std::uint64_t>(st.st_ino),
                       static_cast<std::uint64_t>(st.st_size), ns);
  v.last_modified = http_date(st.st_mtim.tv_sec);
  // The date has a resolution of one second, so a file changed in the current second could change
  // again under the same date. With a modification time of 100 the date is strong from 102 on.
  v.date_strong = st.st_mtim.tv_sec + 1 < std::time(nullptr);
  return v;
}

bool if_range_holds(std::string_view value, const FileValidators& v) {
  value = trim(value);
  if (value.empty() || v.etag.empty()) return false;
  if (value.starts_with("W/")) return false;  // a weak tag never holds a range
  if (value.front() == '"') return value == v.etag;
  return v.date_strong && value == v.last_modified;
}

// With a size of 1000, "bytes=0-499" gives 0 to 499, "bytes=900-" and "bytes=-100" give 900 to
// 999, and "bytes=1000-" is unsatisfiable. An empty return means the whole file.
RangeAnswer parse_range(std::string_view header, std::uint64_t size) {
  using K = RangeAnswer::Kind;
  header = trim(header);
  if (!header.starts_with("bytes=")) return {};
  std::string_view spec = trim(header.substr(6));
  if (spec.find(',') != std::string_view::npos) return {};
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return {};
  std::string_view a = trim(spec.substr(0, dash)), b = trim(spec.substr(dash + 1));
  if (a.empty()) {
    auto n = number(b);
    if (!n) return {};
    // The check for an empty file also keeps size - 1 below from wrapping.
    if (*n == 0 || size == 0) return {K::unsatisfiable};
    return {K::part, size - std::min(*n, size), size - 1};
  }
  auto first = number(a);
  if (!first) return {};
  std::optional<std::uint64_t> last;
  if (!b.empty()) {
    last = number(b);
    if (!last || *last < *first) return {};
  }
  // Past this check size is at least 1, so size - 1 cannot wrap.
  if (*first >= size) return {K::unsatisfiable};
  return {K::part, *first, last ? std::min(*last, size - 1) : size - 1};
}

std::optional<fs::path> file_url_path(std::string_view encoded) {
  // Cut before decoding, so an encoded "%3F" stays part of the name.
  if (auto q = encoded.find_first_of("?#"); q != std::string_view::npos) encoded = encoded.substr(0, q);
  std::string path = percent_decode(encoded);
  // System calls end a path at a NUL, so the name opened would differ from the name checked.
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  if (path.front() != '/') path.insert(path.begin(), '/');
  return fs::path(path);
}

namespace {

// The status, length and Content-Range of a plan whose size, validators and
// headers are in place.
void plan_range(FilePlan& plan, const FileValidators& validators, const FileRequest& request,
                const PlanOptions& options) {
  if (!validators.etag.empty()) {
    plan.headers.emplace_back("ETag", validators.etag);
    if (!validators.last_modified.empty()) plan.headers.emplace_back("Last-Modified", validators.last_modified);
  }
  plan.headers.emplace_back("Content-Type", plan.mime);
  RangeAnswer range;
  // A Range under an If-Range that no longer names this file is ignored.
  const bool range_holds = !request.if_range || if_range_holds(*request.if_range, validators);
  if (request.range && range_holds) range = parse_range(*request.range, plan.size);
  switch (range.kind) {
    case RangeAnswer::Kind::whole:
      plan.status = 200;
      plan.length = plan.size;
      break;
    case RangeAnswer::Kind::unsatisfiable:
      plan.status = 416;
      plan.headers.emplace_back("Content-Range", "bytes */" + std::to_string(plan.size));
      plan.path.clear();
      plan.file.reset();
      plan.bytes.reset();
      break;
    case RangeAnswer::Kind::part: {
      std::uint64_t last = range.last;
      // Both ends are inclusive, hence the - 1: a range from 0 to 9999999 with the default cap
      // ends at 4194303, and its length is 4194304.
      if (options.max_part > 0) last = std::min(last, range.first + options.max_part - 1);
      plan.status = 206;
      plan.offset = range.first;
      plan.length = last - range.first + 1;
      plan.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(last) +
                                                     "/" + std::to_string(plan.size));
      break;
    }
  }
}

FilePlan refused(int status) {
  FilePlan plan;
  plan.status = status;
  plan.headers = base_headers();
  return plan;
}

// A strong tag of bytes that never change while the program runs (FNV-1a and the size).
std::string content_tag(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 14695981039346656037ull;
  // The multiplication wraps modulo 2^64, as the hash needs. The loop runs over all the bytes each
  // time a bundled file is planned.
  for (std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return fmt::format("\"b{:x}-{:x}\"", h, bytes.size());
}

// The table key of a plain relative path of the page build, or nullopt.
std::optional<std::string> bundled_key(std::string_view encoded) {
  if (auto q = encoded.find_first_of("?#"); q != std::string_view::npos) encoded = encoded.substr(0, q);
  const std::string path = percent_decode(encoded);
  if (path.empty()) return std::nullopt;
  std::string key;
  std::size_t start = 0;
  // The <= gives a path ending in "/" one last, empty name, so that it is checked as well.
  // Decoding came first, so "a%2Fb.mp3" and "a/b.mp3" are split alike.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view name(path.data() + start, end - start);
    if (!platform::is_plain_file_name(name)) return std::nullopt;
    key += "/";
    key += name;
    start = end + 1;
  }
  return key;
}

bool is_media_type(std::string_view mime) { return mime.starts_with("audio/") || mime.starts_with("video/"); }

}  // namespace

FilePlan plan_file(const fs::path& file, const FileRequest& request, const PlanOptions& options) {
  FilePlan plan;
  plan.headers = base_headers();
  auto opened = platform::open_regular_file(file);
  if (!opened) {
    plan.status = 404;
    return plan;
  }
  plan.size = opened->size;
  plan.path = file;
  plan.file = std::make_shared<const platform::OpenedFile>(std::move(*opened));
  plan.mime = context::mime_type(file.filename().string());
  // The validators are read from the descriptor that will be streamed, so replacing the file at
  // this path meanwhile cannot mix two files.
  plan_range(plan, file_validators(plan.file->fd.get()), request, options);
  return plan;
}

FilePlan plan_bundled_file(const context::AssetTable* assets, std::string_view encoded, const FileRequest& request,
                           const PlanOptions& options) {
  const auto key = bundled_key(encoded);
  if (!assets || !key) return refused(403);
  std::string mime = context::mime_type(*key);
  // Checked before the lookup, so another type gets 403 whether or not the table has it.
  if (!is_media_type(mime)) return refused(403);
  auto bytes = assets->get(*key);
  if (!bytes) return refused(404);
  FilePlan plan;
  plan.headers = base_headers();
  plan.size = bytes->size();
  plan.mime = std::move(mime);
  FileValidators validators;
  // The tag and the size must be taken before the move below gives the bytes away. No date is set,
  // so only an ETag can satisfy If-Range here.
  validators.etag = content_tag(*bytes);
  plan.bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
  plan_range(plan, validators, request, options);
  return plan;
}

FilePlan plan_local_file(const context::AssetScope* scope, std::string_view encoded, const FileRequest& request,
                         const PlanOptions& options) {
  auto path = file_url_path(encoded);
  std::error_code ec;
  // Resolves symlinks and ".." first, so the scope judges the real location. A missing file still
  // gets a path, which makes it a 404 inside the scope and a 403 outside.
  fs::path file = path ? fs::weakly_canonical(*path, ec) : fs::path();
  if (!path || ec || !scope || !scope->allows_file(file)) return refused(403);
  return plan_file(file, request, options);
}

}  // namespace kivo::bridge
