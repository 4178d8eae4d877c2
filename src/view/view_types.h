// Zoom levels and view directions of the page view.
#pragma once

#include <cstdint>

namespace qob::view {

enum class ZoomLevel : int16_t { Full = 0, Half = 1, Quarter = 2 };

// RotatedLeft: the page turned a quarter anticlockwise (its top edge down the
// left side of the screen); RotatedRight: a quarter clockwise. Option /Dn gives n - 1.
enum class ViewDirection : int16_t {
  Upright = 0,
  RotatedLeft = 1,
  UpsideDown = 2,
  RotatedRight = 3
};

}  // namespace qob::view
