// Placing and scaling the shown page for a window.
#include "platform/screen_image.h"

#include <algorithm>
#include <cstring>

namespace qob::platform {
namespace {

// A whole-number scale is kept while it fills this share of the largest fit.
constexpr double kWholeScaleShare = 0.9;

// Plane byte to eight palette-index bytes, leftmost pixel in the lowest
// byte: bit 7 of the plane byte becomes byte 0 of the result, as 0 or 1.
constexpr std::array<uint64_t, 256> BuildSpreadTable() {
  std::array<uint64_t, 256> table{};
  for (int value = 0; value < 256; ++value) {
    uint64_t spread = 0;
    for (int bit = 0; bit < 8; ++bit) {
      // The shift is done on a 64-bit one because it reaches 56 for the last pixel. The value 0xA0
      // has bits 7 and 5 set, so bytes 0 and 2 become 1 and the entry is 0x10001.
      if ((value >> (7 - bit)) & 1) spread |= uint64_t{1} << (8 * bit);
    }
    table[static_cast<size_t>(value)] = spread;
  }
  return table;
}
constexpr std::array<uint64_t, 256> kSpread = BuildSpreadTable();

// Integer division in C++ drops the fraction towards zero, which would put a pixel just left of
// the screen into column 0. With a 1280-wide placement, one pixel to the left gives -640 / 1280,
// which is 0 before the correction and -1 after it.
int FloorDivide(long numerator, long denominator) {
  long quotient = numerator / denominator;
  if ((numerator % denominator != 0) && ((numerator < 0) != (denominator < 0))) --quotient;
  return static_cast<int>(quotient);
}

void FillPixels(uint32_t* row, int count, uint32_t colour) {
  std::fill_n(row, count, colour);
}

}  // namespace

ScreenPlacement PlaceScreen(int width, int height) {
  ScreenPlacement placement;
  // An empty window gets a zero-sized placement, which Draw and ScreenPixelAt test for before they
  // divide by its size.
  if (width <= 0 || height <= 0) {
    placement.width = placement.height = 0;
    return placement;
  }
  const double fit = std::min(double(width) / kScreenWidth, double(height) / kScreenHeight);
  const int whole = static_cast<int>(fit);
  // A 1400x900 window has a fit of 2.1875; 2 is at least 0.9 of that, so the screen is 1280x800 at
  // (60, 50). A 1024x768 window has a fit of 1.6; 1 is below 1.44, so the screen fills the width
  // at 1024x640.
  if (whole >= 1 && whole >= kWholeScaleShare * fit) {
    placement.width = kScreenWidth * whole;
    placement.height = kScreenHeight * whole;
  } else if (long(width) * kScreenHeight <= long(height) * kScreenWidth) {
    placement.width = width;
    // The lower bound keeps a very narrow window from rounding to no rows: a width of 1 gives 400
    // / 640, which is 0.
    placement.height = std::max(1, static_cast<int>(long(width) * kScreenHeight / kScreenWidth));
  } else {
    placement.height = height;
    placement.width = std::max(1, static_cast<int>(long(height) * kScreenWidth / kScreenHeight));
  }
  placement.x = (width - placement.width) / 2;
  placement.y = (height - placement.height) / 2;
  return placement;
}

int FittingScale(int usableWidth, int usableHeight, int frameWidth, int frameHeight, int largest) {
  int scale = std::max(1, largest);
  // The loop stops at 1 without testing the fit, so a result of 1 may still be too large for the
  // area.
  while (scale > 1 && (kScreenWidth * scale + frameWidth > usableWidth ||
                       kScreenHeight * scale + frameHeight > usableHeight)) {
    --scale;
  }
  return scale;
}

ScreenPoint ScreenPixelAt(const ScreenPlacement& placement, int x, int y) {
  // No screen pixel exists in an empty placement; (-1, -1) is a point that OnScreen rejects.
  if (placement.width <= 0 || placement.height <= 0) return {-1, -1};
  return {FloorDivide(long(x - placement.x) * kScreenWidth, placement.width),
          FloorDivide(long(y - placement.y) * kScreenHeight, placement.height)};
}

bool OnScreen(ScreenPoint point) {
  return point.x >= 0 && point.x < kScreenWidth && point.y >= 0 && point.y < kScreenHeight;
}

void ScreenImage::Draw(const Vram& vram, const std::array<uint32_t, 16>& colours,
                       uint32_t barColour, void* pixels, int pitch, int width, int height) {
  const ScreenPlacement place = PlaceScreen(width, height);
  auto rowAt = [&](int y) {
    return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + long(y) * pitch);
  };
  if (place.width <= 0) return;
  // The column table depends only on the placement's width, so it is rebuilt when that changes and
  // not for each draw. At width 1024, window column 1023 maps to 1023 * 640 / 1024, which is 639.
  if (columnsFor_ != place.width) {
    sourceColumn_.resize(static_cast<size_t>(place.width));
    for (int x = 0; x < place.width; ++x) {
      sourceColumn_[static_cast<size_t>(x)] =
          static_cast<uint16_t>(long(x) * kScreenWidth / place.width);
    }
    columnsFor_ = place.width;
  }
  for (int y = 0; y < place.y; ++y) FillPixels(rowAt(y), width, barColour);
  for (int y = place.y + place.height; y < height; ++y) FillPixels(rowAt(y), width, barColour);

  const uint8_t* planes[kPlaneCount];
  for (int p = 0; p < kPlaneCount; ++p) planes[p] = vram.ShownPlane(p);
  // No source row is -1, so the first row is always converted and the copy below never reads above
  // the placement.
  int convertedRow = -1;
  for (int y = 0; y < place.height; ++y) {
    uint32_t* row = rowAt(place.y + y);
    FillPixels(row, place.x, barColour);
    FillPixels(row + place.x + place.width, width - place.x - place.width, barColour);
    // Source rows never decrease with y, so repeats are adjacent: at height 800, y 0 and 1 both
    // give row 0. A placement under 400 high skips some rows.
    const int sourceRow = static_cast<int>(long(y) * kScreenHeight / place.height);
    if (sourceRow == convertedRow) {
      // The same screen row again: a copy of the window row above.
      std::memcpy(row + place.x, rowAt(place.y + y - 1) + place.x,
                  static_cast<size_t>(place.width) * sizeof(uint32_t));
      continue;
    }
    convertedRow = sourceRow;
    // Eight pixels at a time: each plane's byte spread to one bit per
    // pixel byte, the four planes giving the palette index's four bits.
    const int offset = sourceRow * kBytesPerLine;
    for (int byte = 0; byte < kBytesPerLine; ++byte) {
      // Table bytes hold only 0 or 1, so shifts of up to 3 stay within their byte. A pixel set in
      // planes 0, 2 and 3 gets 1 + 4 + 8 = 13.
      const uint64_t indices =
          kSpread[planes[0][offset + byte]] | kSpread[planes[1][offset + byte]] << 1 |
          kSpread[planes[2][offset + byte]] << 2 | kSpread[planes[3][offset + byte]] << 3;
      for (int bit = 0; bit < 8; ++bit) {
        colourRow_[static_cast<size_t>(byte * 8 + bit)] = colours[(indices >> (8 * bit)) & 0x0F];
      }
    }
    uint32_t* out = row + place.x;
    // Below 640 wide this is 0, which matches neither whole-scale branch and leaves the row to the
    // column table.
    const int scale = place.width / kScreenWidth;
    if (place.width == kScreenWidth) {
      std::memcpy(out, colourRow_.data(), sizeof colourRow_);
    } else if (scale == 2 && place.width == 2 * kScreenWidth) {
      for (int x = 0; x < kScreenWidth; ++x) out[2 * x] = out[2 * x + 1] = colourRow_[size_t(x)];
    } else if (scale * kScreenWidth == place.width) {
      for (int x = 0; x < kScreenWidth; ++x) FillPixels(out + x * scale, scale, colourRow_[x]);
    } else {
      for (int x = 0; x < place.width; ++x) out[x] = colourRow_[sourceColumn_[size_t(x)]];
    }
  }
}

}  // namespace qob::platform
