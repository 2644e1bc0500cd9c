#include "bridge/local_files.hpp"

#include <charconv>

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

}  // namespace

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

FilePlan plan_file(const fs::path& file, std::optional<std::string_view> range_header, const PlanOptions& options) {
  FilePlan plan;
  plan.headers = {{"Accept-Ranges", "bytes"}, {"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}};
  auto opened = platform::open_regular_file(file);
  if (!opened) {
    plan.status = 404;
    return plan;
  }
  plan.size = opened->size;
  plan.path = file;
  plan.file = std::make_shared<const platform::OpenedFile>(std::move(*opened));
  plan.mime = context::mime_type(file.filename().string());
  plan.headers.emplace_back("Content-Type", plan.mime);
  RangeAnswer range;
  if (range_header) range = parse_range(*range_header, plan.size);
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

FilePlan plan_local_file(const context::AssetScope* scope, std::string_view encoded,
                         std::optional<std::string_view> range_header, const PlanOptions& options) {
  auto path = file_url_path(encoded);
  std::error_code ec;
  fs::path file = path ? fs::weakly_canonical(*path, ec) : fs::path();
  if (!path || ec || !scope || !scope->allows_file(file)) {
    FilePlan refused;
    refused.status = 403;
    refused.headers = {{"Accept-Ranges", "bytes"}, {"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}};
    return refused;
  }
  return plan_file(file, range_header, options);
}

}  // namespace kivo::bridge
