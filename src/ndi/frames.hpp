#pragma once
// Picture arithmetic of the NDI outputs: the broadcast size, the fit of a
// captured window into it, the area-average shrink and the channel swap.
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

}  // namespace kivo::ndi
