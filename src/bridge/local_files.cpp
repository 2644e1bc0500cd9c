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
  if (::fstat(fd, &st) != 0) return v;
  // The change time moves with every write (and with every setting of the
  // modification time), so the tag names one content.
  const auto ns =
      static_cast<std::uint64_t>(st.st_ctim.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(st.st_ctim.tv_nsec);
  v.etag = fmt::format("\"{:x}-{:x}-{:x}\"", static_cast<std::uint64_t>(st.st_ino),
                       static_cast<std::uint64_t>(st.st_size), ns);
  v.last_modified = http_date(st.st_mtim.tv_sec);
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
  if (*first >= size) return {K::unsatisfiable};
  return {K::part, *first, last ? std::min(*last, size - 1) : size - 1};
}

std::optional<fs::path> file_url_path(std::string_view encoded) {
  if (auto q = encoded.find_first_of("?#"); q != std::string_view::npos) encoded = encoded.substr(0, q);
  std::string path = percent_decode(encoded);
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  if (path.front() != '/') path.insert(path.begin(), '/');
  return fs::path(path);
}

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
  const FileValidators validators = file_validators(plan.file->fd.get());
  if (!validators.etag.empty()) {
    plan.headers.emplace_back("ETag", validators.etag);
    plan.headers.emplace_back("Last-Modified", validators.last_modified);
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
      break;
    case RangeAnswer::Kind::part: {
      std::uint64_t last = range.last;
      if (options.max_part > 0) last = std::min(last, range.first + options.max_part - 1);
      plan.status = 206;
      plan.offset = range.first;
      plan.length = last - range.first + 1;
      plan.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(last) +
                                                     "/" + std::to_string(plan.size));
      break;
    }
  }
  return plan;
}

FilePlan plan_local_file(const context::AssetScope* scope, std::string_view encoded, const FileRequest& request,
                         const PlanOptions& options) {
  auto path = file_url_path(encoded);
  std::error_code ec;
  fs::path file = path ? fs::weakly_canonical(*path, ec) : fs::path();
  if (!path || ec || !scope || !scope->allows_file(file)) {
    FilePlan refused;
    refused.status = 403;
    refused.headers = base_headers();
    return refused;
  }
  return plan_file(file, request, options);
}

}  // namespace kivo::bridge
