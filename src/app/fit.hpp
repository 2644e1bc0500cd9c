#pragma once
// Work-area fitting of a window, as pure arithmetic.
#include <optional>
#include <string>

#include "core/window_host.hpp"

namespace kivo {

struct FrameSize {
  int width = 0, height = 0;  // outer minus inner, logical units
};

// The outer bounds (physical pixels) the window should get so that it lies
// inside `work` (physical pixels), or nullopt when it already does (within
// 1 logical unit) — only spilling past the bottom or a side, or being taller
// than the work area, counts. The outer size is shrunk to the work area while
// the inner size stays at least 480 x 360; when the window cannot lie inside,
// its left and top edges win. `scale` is taken as at least 0.1.
std::optional<Rect> fitted_bounds(const Rect& outer, const Rect& work, double scale, FrameSize frame = {});

// Whether `outer` covers `work` (within 1 logical unit on every edge).
bool fills_work_area(const Rect& outer, const Rect& work, double scale);

}  // namespace kivo
