#pragma once
// Picture arithmetic of the NDI outputs: the broadcast size, the fit of a
// captured window into it, the area-average shrink and the channel swap.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kivo::ndi {

struct Size {
  std::uint32_t width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

constexpr Size kDefaultSize{1920, 1080};

// "1280x720", "1280 X 720", "1280×720", "+1280x+720" → that size. "0x0" is
// the window's own size ({0, 0}); anything else, a zero side included, or
// absent → 1920×1080.
Size parse_resolution(const std::optional<std::string>& text);

// The size sent for a window of `source` under the box `target`: shrunk to
// fit with its aspect ratio kept, never enlarged; a zero target keeps it.
Size fit_size(Size source, Size target);

// Area-average shrink of a 4-byte-per-pixel picture (channels treated alike).
std::vector<std::uint8_t> box_downscale(const std::vector<std::uint8_t>& src, Size from, Size to);

// RGBA → BGRA in place; alpha forced to 255 unless kept.
void rgba_to_bgra(std::vector<std::uint8_t>& bytes, bool keep_alpha);

// A captured picture where it lies (a capture's own memory): rows of `stride`
// bytes, 4 bytes per pixel in the order given.
struct PixelView {
  Size size;
  const std::uint8_t* data = nullptr;
  std::size_t stride = 0;
  bool bgra = false;    // blue, green, red, alpha (else red, green, blue, alpha)
  bool opaque = false;  // the fourth byte is not alpha: every pixel counts as 255
};

// The divisions of one target row's boxes (see frames.cpp), kept while the
// box height stays the same.
struct BoxDivisors {
  std::vector<std::uint64_t> mul;
  std::vector<double> inv;
  std::uint64_t rows = 0;
  bool exact = true;
  void update(std::uint64_t box_rows, const std::vector<std::uint32_t>& cx0, const std::vector<std::uint32_t>& cx1);
};

// Captured pictures to frames as sent (BGRA, alpha forced to 255 unless kept),
// shrunk to the asked size, in one pass over the source. The column tables,
// the row sums and the output buffer are kept between calls, so a steady
// stream of same-sized pictures allocates nothing.
class FrameConverter {
 public:
  // The frame of `src` at size `to` (the area average of box_downscale when
  // smaller) into `out`, which is sized to fit and keeps its memory between
  // calls. `to` is the source size or fits in it.
  void convert(const PixelView& src, Size to, bool keep_alpha, std::vector<std::uint8_t>& out);

 private:
  void plan(Size from, Size to);
  Size from_, to_;
  std::vector<std::uint32_t> cx0_, cx1_;
  std::vector<std::uint32_t> rows_;
  BoxDivisors rec_[2];
};

}  // namespace kivo::ndi
