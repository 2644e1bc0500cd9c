#include "ndi/frames.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kivo::ndi {
namespace {

std::string trim(std::string_view s) {
  auto b = s.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n\f\v");
  return std::string(s.substr(b, e - b + 1));
}

std::optional<std::uint32_t> read_u32(std::string_view raw) {
  std::string s = trim(raw);
  if (!s.empty() && s[0] == '+') s.erase(0, 1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + std::uint64_t(c - '0');
    if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return std::uint32_t(v);
}

}  // namespace

Size parse_resolution(const std::optional<std::string>& text) {
  if (!text) return kDefaultSize;
  std::string s = trim(*text);
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  static const std::string kTimes = "\xC3\x97";  // U+00D7
  auto x = s.find('x');
  auto t = s.find(kTimes);
  std::size_t at = std::min(x, t), len = at == t && t != std::string::npos ? kTimes.size() : 1;
  if (at == std::string::npos) return kDefaultSize;
  auto w = read_u32(std::string_view(s).substr(0, at));
  auto h = read_u32(std::string_view(s).substr(at + len));
  if (!w || !h) return kDefaultSize;
  if (*w == 0 && *h == 0) return {0, 0};
  if (*w == 0 || *h == 0) return kDefaultSize;
  return {*w, *h};
}

Size fit_size(Size source, Size target) {
  if (target.width == 0 || target.height == 0 || source.width == 0 || source.height == 0) return source;
  if (source.width <= target.width && source.height <= target.height) return source;
  double scale = std::min(double(target.width) / source.width, double(target.height) / source.height);
  auto side = [&](std::uint32_t v) {
    double r = std::round(v * scale);
    r = std::clamp(r, 1.0, double(std::numeric_limits<std::uint32_t>::max()));
    return std::uint32_t(r);
  };
  return {side(source.width), side(source.height)};
}

std::vector<std::uint8_t> box_downscale(const std::vector<std::uint8_t>& src, Size from, Size to) {
  const std::uint64_t sw = from.width, sh = from.height, tw = to.width, th = to.height;
  if (src.size() < sw * sh * 4 || !sw || !sh || !tw || !th || (sw == tw && sh == th)) return src;
  std::vector<std::uint8_t> out(tw * th * 4);
  // Column spans are the same for every row: work them out once. A shrink's spans tile the row, so
  // each source column then belongs to one output column and a row is walked once; spans overlap
  // only where the target is wider than the source, and each output column then sums its own span.
  std::vector<std::uint32_t> cx0(tw), cx1(tw);
  for (std::uint64_t x = 0; x < tw; ++x) {
    std::uint64_t x0 = sw * x / tw;
    cx0[x] = std::uint32_t(x0);
    cx1[x] = std::uint32_t(std::min(sw, std::max(sw * (x + 1) / tw, x0 + 1)));
  }
  const bool disjoint = tw <= sw;
  std::vector<std::uint32_t> column_of(disjoint ? sw : 0);
  if (disjoint)
    for (std::uint64_t x = 0; x < tw; ++x)
      for (std::uint32_t sx = cx0[x]; sx < cx1[x]; ++sx) column_of[sx] = std::uint32_t(x);
  std::vector<std::uint64_t> acc(tw * 4);
  // A box's mean is its sum times 1/n: (sum + 0.5) / n lies at least 0.5/n inside the integer
  // quotient's interval, far beyond the product's rounding, so truncating it is the integer
  // division without a division per channel. The reciprocals change only with the box height.
  std::vector<double> inv(tw);
  std::uint64_t inv_rows = 0;
  for (std::uint64_t y = 0; y < th; ++y) {
    std::uint64_t y0 = sh * y / th;
    std::uint64_t y1 = std::min(sh, std::max(sh * (y + 1) / th, y0 + 1));
    if (y1 - y0 != inv_rows) {
      inv_rows = y1 - y0;
      for (std::uint64_t x = 0; x < tw; ++x) inv[x] = 1.0 / double(inv_rows * (cx1[x] - cx0[x]));
    }
    std::fill(acc.begin(), acc.end(), 0);
    for (std::uint64_t sy = y0; sy < y1; ++sy) {
      const std::uint8_t* row = src.data() + sy * sw * 4;
      if (disjoint) {
        for (std::uint64_t sx = 0; sx < sw; ++sx) {
          const std::uint32_t x = column_of[sx];
          const std::uint8_t* p = row + sx * 4;
          std::uint64_t* a = &acc[std::uint64_t(x) * 4];
          a[0] += p[0]; a[1] += p[1]; a[2] += p[2]; a[3] += p[3];
        }
        continue;
      }
      for (std::uint64_t x = 0; x < tw; ++x) {
        std::uint64_t a0 = 0, a1 = 0, a2 = 0, a3 = 0;
        for (std::uint32_t sx = cx0[x]; sx < cx1[x]; ++sx) {
          const std::uint8_t* p = row + std::uint64_t(sx) * 4;
          a0 += p[0]; a1 += p[1]; a2 += p[2]; a3 += p[3];
        }
        std::uint64_t* a = &acc[x * 4];
        a[0] += a0; a[1] += a1; a[2] += a2; a[3] += a3;
      }
    }
    std::uint8_t* dst = out.data() + y * tw * 4;
    for (std::uint64_t x = 0; x < tw; ++x) {
      const double r = inv[x];
      for (int k = 0; k < 4; ++k) dst[x * 4 + k] = std::uint8_t((double(acc[x * 4 + k]) + 0.5) * r);
    }
  }
  return out;
}

void rgba_to_bgra(std::vector<std::uint8_t>& bytes, bool keep_alpha) {
  std::size_t n = bytes.size() / 4 * 4;
  std::uint8_t* p = bytes.data();
  for (std::size_t i = 0; i < n; i += 4) {
    std::swap(p[i], p[i + 2]);
    if (!keep_alpha) p[i + 3] = 255;
  }
}

}  // namespace kivo::ndi
