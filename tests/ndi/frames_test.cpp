/*
 * Checks the arithmetic between a captured picture and an output frame: reading a resolution text,
 * fitting one size in another, averaging pixels down and swapping channels. The pixel tests build
 * on each other: box_downscale is held against a plain oracle, and box_downscale followed by
 * rgba_to_bgra then gives the expected result for FrameConverter. When several fail together,
 * start with the downscale test. The random pixels come from fixed seeds, so a failure repeats.
 */
#include "ndi/frames.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace kivo::ndi {
namespace {

TEST(NdiResolution, TextsAndTheirSizes) {
  struct Case {
    std::optional<std::string> text;
    Size want;
  };
  // Spaces, either case of x, the UTF-8 multiplication sign and a leading plus are accepted. 0x0
  // is kept as a value of its own, but a single zero side, like any malformed text, falls back to
  // 1920x1080. The largest 32-bit number still passes and 99999999999 does not. The literal with
  // the multiplication sign is split because a hex escape would otherwise swallow the digits of
  // 720.
  const Case cases[] = {
      {"1280x720", {1280, 720}},       {" 1280 X 720 ", {1280, 720}},  {"1280\xC3\x97" "720", {1280, 720}},
      {"+1280x+720", {1280, 720}},     {"0x0", {0, 0}},                {" 0 x 0", {0, 0}},
      {"0x720", {1920, 1080}},         {"1280x0", {1920, 1080}},       {"1280x", {1920, 1080}},
      {"4K", {1920, 1080}},            {"-1x720", {1920, 1080}},       {"99999999999x1", {1920, 1080}},
      {"", {1920, 1080}},              {std::nullopt, {1920, 1080}},   {"1920x1080x3", {1920, 1080}},
      {"+x720", {1920, 1080}},         {"3840x2160", {3840, 2160}},    {"4294967295x1", {4294967295u, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_resolution(c.text), c.want) << (c.text ? *c.text : "(absent)");
  }
}

TEST(NdiResolution, FitKeepsAspectAndNeverEnlarges) {
  struct Case {
    Size source, target, want;
  };
  // The tighter side sets the scale: 1000x2000 in 1920x1080 is limited by height, giving a width
  // of 1000 * 1080 / 2000 = 540. A 0x0 target keeps the source size, and a side that would shrink
  // to nothing, as in 10000x1, is held at 1.
  const Case cases[] = {
      {{3840, 2160}, {1920, 1080}, {1920, 1080}}, {{1280, 720}, {1920, 1080}, {1280, 720}},
      {{1000, 1000}, {1280, 720}, {720, 720}},    {{1000, 2000}, {1920, 1080}, {540, 1080}},
      {{2000, 1000}, {1280, 720}, {1280, 640}},   {{3840, 2160}, {0, 0}, {3840, 2160}},
      {{10000, 1}, {100, 100}, {100, 1}},         {{1, 10000}, {100, 100}, {1, 100}},
  };
  for (const auto& c : cases) {
    Size got = fit_size(c.source, c.target);
    EXPECT_EQ(got, c.want) << c.source.width << "x" << c.source.height << " in " << c.target.width << "x" << c.target.height;
  }
}

// The plain per-pixel definition of the area average, as an oracle.
std::vector<std::uint8_t> oracle(const std::vector<std::uint8_t>& s, Size f, Size t) {
  std::vector<std::uint8_t> out(std::size_t(t.width) * t.height * 4);
  for (std::uint64_t y = 0; y < t.height; ++y)
    for (std::uint64_t x = 0; x < t.width; ++x) {
      // Each output row covers the source rows from y0 up to but not including y1, and at least
      // one. Shrinking 7 to 3 gives the boxes 0-2, 2-4 and 4-7; enlarging 3 to 5 reads the single
      // columns 0, 0, 1, 1, 2. The 64-bit y and x keep the products from overflowing.
      std::uint64_t y0 = f.height * y / t.height, y1 = std::min<std::uint64_t>(f.height, std::max(f.height * (y + 1) / t.height, y0 + 1));
      std::uint64_t x0 = f.width * x / t.width, x1 = std::min<std::uint64_t>(f.width, std::max(f.width * (x + 1) / t.width, x0 + 1));
      for (int k = 0; k < 4; ++k) {
        std::uint64_t sum = 0;
        for (auto sy = y0; sy < y1; ++sy)
          for (auto sx = x0; sx < x1; ++sx) sum += s[(sy * f.width + sx) * 4 + k];
        out[(y * t.width + x) * 4 + k] = std::uint8_t(sum / ((y1 - y0) * (x1 - x0)));
      }
    }
  return out;
}

TEST(NdiDownscale, MatchesTheAreaAverage) {
  std::mt19937 rng(7);
  const std::pair<Size, Size> cases[] = {
      {{8, 4}, {4, 2}},        {{7, 5}, {3, 2}},  {{1000, 1000}, {720, 720}}, {{33, 17}, {32, 1}},
      {{5, 5}, {5, 5}},        {{3, 2}, {5, 3}},  // wider than the source: the boxes overlap
      {{1920, 1080}, {1280, 720}}, {{997, 13}, {1, 1}}};
  for (const auto& [from, to] : cases) {
    std::vector<std::uint8_t> src(std::size_t(from.width) * from.height * 4);
    for (auto& b : src) b = std::uint8_t(rng());
    EXPECT_EQ(box_downscale(src, from, to), oracle(src, from, to)) << from.width << "x" << from.height;
  }
  // Sums that divide exactly stay exact: all white stays white.
  std::vector<std::uint8_t> white(std::size_t(1920) * 1080 * 4, 255);
  // At a ratio of 1.5 the boxes are one or two pixels on a side, so this covers divisors 1, 2 and
  // 4. An approximate division that rounds down would turn 255 into 254.
  const auto shrunk = box_downscale(white, {1920, 1080}, {1280, 720});
  EXPECT_TRUE(std::all_of(shrunk.begin(), shrunk.end(), [](std::uint8_t b) { return b == 255; }));
  // A 2×2 block averages with the remainder dropped.
  std::vector<std::uint8_t> block = {0, 10, 255, 1, 1, 10, 255, 2, 2, 10, 255, 2, 2, 11, 254, 2};
  // By channel the sums are 5, 41, 1019 and 7, which divided by 4 give 1, 10, 254 and 1.
  EXPECT_EQ(box_downscale(block, {2, 2}, {1, 1}), (std::vector<std::uint8_t>{1, 10, 254, 1}));
  // Too few bytes or a zero side: unchanged.
  EXPECT_EQ(box_downscale({1, 2, 3}, {2, 2}, {1, 1}), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(NdiDownscale, SwapKeepsOrForcesAlpha) {
  std::vector<std::uint8_t> px = {1, 2, 3, 40, 5, 6, 7, 0};
  auto kept = px;
  rgba_to_bgra(kept, true);
  EXPECT_EQ(kept, (std::vector<std::uint8_t>{3, 2, 1, 40, 7, 6, 5, 0}));
  rgba_to_bgra(px, false);
  EXPECT_EQ(px, (std::vector<std::uint8_t>{3, 2, 1, 255, 7, 6, 5, 255}));
}


// The one-pass conversion of a capture gives what the shrink and then the swap give, whatever the
// capture's byte order, padding and alpha, and reuses its buffer from frame to frame.
TEST(NdiFrameConverter, EqualsShrinkThenSwap) {
  std::mt19937 rng(11);
  struct Case {
    Size from, to;
    bool bgra, opaque, keep_alpha;
    std::size_t pad;  // bytes after each row
  };
  const Case cases[] = {
      {{1920, 1080}, {1280, 720}, true, true, false, 0},  {{1920, 1080}, {1280, 720}, true, false, true, 0},
      {{7, 5}, {3, 2}, false, false, true, 12},            {{7, 5}, {3, 2}, false, false, false, 0},
      {{64, 36}, {64, 36}, true, false, true, 8},          {{64, 36}, {64, 36}, false, false, false, 0},
      {{64, 36}, {64, 36}, true, true, true, 0},           {{997, 13}, {1, 1}, true, false, true, 4},
  };
  // The converter and the output buffer are shared by all cases, so anything left over from a
  // frame of another size would show up as a mismatch.
  FrameConverter conv;
  std::vector<std::uint8_t> out;
  for (const auto& c : cases) {
    const std::size_t stride = std::size_t(c.from.width) * 4 + c.pad;
    std::vector<std::uint8_t> captured(stride * c.from.height);
    // The padding is filled with random bytes too, so reading it as pixels would change the
    // result.
    for (auto& b : captured) b = std::uint8_t(rng());
    // What the capture means, as packed RGBA.
    std::vector<std::uint8_t> rgba(std::size_t(c.from.width) * c.from.height * 4);
    for (std::size_t y = 0; y < c.from.height; ++y)
      for (std::size_t x = 0; x < c.from.width; ++x) {
        const std::uint8_t* p = &captured[y * stride + x * 4];
        std::uint8_t* q = &rgba[(y * c.from.width + x) * 4];
        q[0] = c.bgra ? p[2] : p[0];
        q[1] = p[1];
        q[2] = c.bgra ? p[0] : p[2];
        // An opaque capture's alpha byte is ignored before averaging, so even with keep_alpha the
        // output alpha is 255.
        q[3] = c.opaque ? 255 : p[3];
      }
    auto expected = box_downscale(rgba, c.from, c.to);
    rgba_to_bgra(expected, c.keep_alpha);
    for (int round = 0; round < 2; ++round) {
      conv.convert({c.from, captured.data(), stride, c.bgra, c.opaque}, c.to, c.keep_alpha, out);
      EXPECT_EQ(out, expected) << c.from.width << "x" << c.from.height << " to " << c.to.width << "x" << c.to.height
                               << " bgra " << c.bgra << " opaque " << c.opaque << " keep " << c.keep_alpha;
    }
  }
  const auto* kept = out.data();
  // The temporary vector lives until the end of this statement, long enough for convert to read
  // its 8 rows of 32 bytes.
  conv.convert({{8, 8}, std::vector<std::uint8_t>(256, 9).data(), 32, true, false}, {1, 1}, true, out);
  EXPECT_EQ(out.data(), kept);  // a smaller frame fits in the buffer already there
}

}  // namespace
}  // namespace kivo::ndi
