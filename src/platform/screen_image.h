// The shown graphics page as host pixels: where the 640x400 screen goes in a
// window of any size (aspect kept, whole-number scales where they nearly
// fill it), the nearest-neighbour scaling into 32-bit pixels with bars
// around, and the way back from a window pixel to a screen pixel. Pure
// computation, so that tests and benchmarks need no window.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/vram.h"

namespace qob::platform {

// Where the screen is shown inside the window, in window pixels.
struct ScreenPlacement {
  int x = 0;
  int y = 0;
  int width = kScreenWidth;
  int height = kScreenHeight;
};

// The screen's place in a window of width x height: centred, its aspect
// kept. A whole-number scale is used when it fills at least nine tenths of
// what the largest fit would (crisp pixels, thin bars); otherwise the
// largest fit, so that a maximised or full-screen window shows the screen
// as large as it can.
ScreenPlacement PlaceScreen(int width, int height);

// The window scale for a usable display area: the largest whole number up to
// `largest` at which the screen and the window's frame (the window manager's
// borders) fit, at least 1.
int FittingScale(int usableWidth, int usableHeight, int frameWidth, int frameHeight, int largest);

// The screen pixel under window pixel (x, y); outside the screen's place it
// lies outside 0-639 x 0-399.
struct ScreenPoint {
  int x;
  int y;
};
ScreenPoint ScreenPixelAt(const ScreenPlacement& placement, int x, int y);
bool OnScreen(ScreenPoint point);

class ScreenImage {
 public:
  // Draws the shown page into 32-bit pixels (`pitch` bytes a row, width x
  // height), each pixel the colour of its palette index, the screen at its
  // placement for that size and `barColour` around it.
  void Draw(const Vram& vram, const std::array<uint32_t, 16>& colours, uint32_t barColour,
            void* pixels, int pitch, int width, int height);

 private:
  std::vector<uint16_t> sourceColumn_;  // per window column of the placement: its screen column
  int columnsFor_ = -1;                 // the placement width the table is for
  std::array<uint32_t, kScreenWidth> colourRow_{};
};

}  // namespace qob::platform
