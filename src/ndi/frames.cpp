#include "ndi/frames.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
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

namespace {

// How the four sums (or bytes) of a pixel become the bytes written: red and
// blue swapped or not, the fourth byte kept or forced to 255.
struct PixelMap {
  bool swap = false;
  bool force_alpha = false;
};

inline std::uint32_t load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline void store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// Byte 0 is the lowest of the little-endian word.
inline std::uint32_t map_word(std::uint32_t v, PixelMap m) {
  if (m.swap) v = (v & 0xFF00FF00u) | ((v & 0xFFu) << 16) | ((v >> 16) & 0xFFu);
  if (m.force_alpha) v |= 0xFF000000u;
  return v;
}

// Same size: one mapped copy.
void copy_mapped(const std::uint8_t* src, std::size_t stride, Size size, PixelMap m, std::uint8_t* out) {
  const std::size_t w = size.width;
  for (std::size_t y = 0; y < size.height; ++y) {
    const std::uint8_t* row = src + y * stride;
    std::uint8_t* dst = out + y * w * 4;
    if (!m.swap && !m.force_alpha) {
      std::memcpy(dst, row, w * 4);
      continue;
    }
    for (std::size_t x = 0; x < w; ++x) store32(dst + x * 4, map_word(load32(row + x * 4), m));
  }
}

// The area average. Each target row first sums its source rows into one row
// of per-column sums (a straight, vectorisable pass that reads each source
// byte once), then each target column adds its span of that row. `Acc` must
// hold 255 × the rows of one box.
template <class Acc>
void shrink_mapped(const std::uint8_t* src, std::size_t stride, Size from, Size to, PixelMap m,
                   const std::vector<std::uint32_t>& cx0, const std::vector<std::uint32_t>& cx1,
                   std::vector<Acc>& rows, BoxDivisors (&divisors)[2], std::uint8_t* out) {
  const std::uint64_t sw = from.width, sh = from.height, tw = to.width, th = to.height;
  rows.resize(sw * 4);
  for (std::uint64_t y = 0; y < th; ++y) {
    const std::uint64_t y0 = sh * y / th;
    const std::uint64_t y1 = std::min(sh, std::max(sh * (y + 1) / th, y0 + 1));
    // Box heights take at most two values (⌊sh ÷ th⌋ and one more): one set of divisors each.
    BoxDivisors& rec = divisors[0].rows == y1 - y0 || divisors[0].mul.empty() ? divisors[0] : divisors[1];
    rec.update(y1 - y0, cx0, cx1);
    Acc* __restrict acc = rows.data();
    const std::uint8_t* __restrict first = src + y0 * stride;
    for (std::uint64_t i = 0; i < sw * 4; ++i) acc[i] = first[i];
    for (std::uint64_t sy = y0 + 1; sy < y1; ++sy) {
      const std::uint8_t* row = src + sy * stride;
      for (std::uint64_t i = 0; i < sw * 4; ++i) acc[i] += row[i];
    }
    std::uint8_t* dst = out + y * tw * 4;
    const int lo = m.swap ? 2 : 0, hi = m.swap ? 0 : 2;
    for (std::uint64_t x = 0; x < tw; ++x) {
      std::uint64_t a0 = 0, a1 = 0, a2 = 0, a3 = 0;
      for (std::uint64_t sx = cx0[x]; sx < cx1[x]; ++sx) {
        const Acc* p = acc + sx * 4;
        a0 += p[0]; a1 += p[1]; a2 += p[2]; a3 += p[3];
      }
      std::uint8_t* d = dst + x * 4;
      if (rec.exact) {
        const std::uint64_t k = rec.mul[x];
        d[lo] = std::uint8_t((a0 * k) >> 40);
        d[1] = std::uint8_t((a1 * k) >> 40);
        d[hi] = std::uint8_t((a2 * k) >> 40);
        d[3] = m.force_alpha ? 255 : std::uint8_t((a3 * k) >> 40);
      } else {
        const double r = rec.inv[x];
        d[lo] = std::uint8_t((double(a0) + 0.5) * r);
        d[1] = std::uint8_t((double(a1) + 0.5) * r);
        d[hi] = std::uint8_t((double(a2) + 0.5) * r);
        d[3] = m.force_alpha ? 255 : std::uint8_t((double(a3) + 0.5) * r);
      }
    }
  }
}

// Column spans are the same for every row: worked out once per pair of sizes.
void column_spans(Size from, Size to, std::vector<std::uint32_t>& cx0, std::vector<std::uint32_t>& cx1) {
  const std::uint64_t sw = from.width, tw = to.width;
  cx0.resize(tw);
  cx1.resize(tw);
  for (std::uint64_t x = 0; x < tw; ++x) {
    std::uint64_t x0 = sw * x / tw;
    cx0[x] = std::uint32_t(x0);
    cx1[x] = std::uint32_t(std::min(sw, std::max(sw * (x + 1) / tw, x0 + 1)));
  }
}

// The most source rows one box of a target row spans.
std::uint64_t rows_per_box(Size from, Size to) { return (std::uint64_t(from.height) + to.height - 1) / to.height + 1; }

constexpr std::uint64_t kNarrowRows = 0xFFFFFFFFull / 255;

void shrink_any(const std::uint8_t* src, std::size_t stride, Size from, Size to, PixelMap m,
                const std::vector<std::uint32_t>& cx0, const std::vector<std::uint32_t>& cx1,
                std::vector<std::uint32_t>& narrow, BoxDivisors (&rec)[2], std::uint8_t* out) {
  if (rows_per_box(from, to) <= kNarrowRows) {
    shrink_mapped(src, stride, from, to, m, cx0, cx1, narrow, rec, out);
    return;
  }
  std::vector<std::uint64_t> wide;
  shrink_mapped(src, stride, from, to, m, cx0, cx1, wide, rec, out);
}

}  // namespace

// A box's mean is its sum divided by its area n, the remainder dropped. For n below 2^16 that is
// (sum × (⌊2^40 / n⌋ + 1)) >> 40: the product's excess over sum × 2^40 / n stays below
// 255 n / 2^40 < 1/n, too little to reach the next integer, and the product fits in 64 bits since
// sum ≤ 255 n. Larger boxes use (sum + 0.5) × 1/n in double precision, which lies at least 0.5/n
// inside the quotient's interval, far beyond the product's rounding.
void BoxDivisors::update(std::uint64_t box_rows, const std::vector<std::uint32_t>& cx0,
                         const std::vector<std::uint32_t>& cx1) {
  if (box_rows == rows && mul.size() == cx0.size()) return;
  rows = box_rows;
  mul.resize(cx0.size());
  inv.resize(cx0.size());
  exact = true;
  for (std::size_t x = 0; x < cx0.size(); ++x) {
    const std::uint64_t n = rows * (cx1[x] - cx0[x]);
    exact = exact && n < (1u << 16);
    mul[x] = n < (1u << 16) ? (std::uint64_t(1) << 40) / n + 1 : 0;
    inv[x] = 1.0 / double(n);
  }
}

std::vector<std::uint8_t> box_downscale(const std::vector<std::uint8_t>& src, Size from, Size to) {
  const std::uint64_t sw = from.width, sh = from.height, tw = to.width, th = to.height;
  if (src.size() < sw * sh * 4 || !sw || !sh || !tw || !th || (sw == tw && sh == th)) return src;
  std::vector<std::uint8_t> out(tw * th * 4);
  std::vector<std::uint32_t> cx0, cx1, rows;
  BoxDivisors rec[2];
  column_spans(from, to, cx0, cx1);
  shrink_any(src.data(), sw * 4, from, to, PixelMap{}, cx0, cx1, rows, rec, out.data());
  return out;
}

void FrameConverter::plan(Size from, Size to) {
  if (from == from_ && to == to_) return;
  from_ = from;
  to_ = to;
  column_spans(from, to, cx0_, cx1_);
  rec_[0] = {};
  rec_[1] = {};
}

void FrameConverter::convert(const PixelView& src, Size to, bool keep_alpha, std::vector<std::uint8_t>& out) {
  const PixelMap m{!src.bgra, !keep_alpha || src.opaque};
  out.resize(std::size_t(to.width) * to.height * 4);
  if (!src.data || !to.width || !to.height) return;
  if (to == src.size) {
    copy_mapped(src.data, src.stride, to, m, out.data());
    return;
  }
  plan(src.size, to);
  shrink_any(src.data, src.stride, src.size, to, m, cx0_, cx1_, rows_, rec_, out.data());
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
