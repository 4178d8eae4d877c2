// Graphics VRAM of the PC-98: two pages of four planes, 80 bytes by 400 rows
// each, and the analog palette the display shows them through.
#pragma once

#include <array>
#include <cstdint>

namespace qob::platform {

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 400;
inline constexpr int kBytesPerLine = 80;
inline constexpr int kPlaneBytes = kBytesPerLine * kScreenHeight;  // 32000
inline constexpr int kPlaneCount = 4;
inline constexpr int kGraphicsPages = 2;

// One palette entry: red, green and blue levels 0-15.
struct PaletteEntry {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
};
using Palette = std::array<PaletteEntry, 16>;

// Planes by index: 0 blue (segment A800h, colour bit 0), 1 red (B000h, bit 1),
// 2 green (B800h, bit 2), 3 intensity (E000h, bit 3). A byte's most
// significant bit is its leftmost pixel; byte (y * 80 + x / 8) holds pixel (x, y).
class Vram {
 public:
  // The planes of the page the CPU draws into (port A6h). Handing out a
  // plane to write marks the screen as changed.
  uint8_t* Plane(int plane) {
    changed_ = true;
    return planes_[drawPage_][plane].data();
  }
  const uint8_t* Plane(int plane) const { return planes_[drawPage_][plane].data(); }
  // The planes of the page the display shows (port A4h).
  const uint8_t* ShownPlane(int plane) const { return planes_[shownPage_][plane].data(); }
  const uint8_t* PagePlane(int page, int plane) const { return planes_[page][plane].data(); }

  void SetDrawPage(int page) { drawPage_ = page & 1; }
  void SetShownPage(int page) {
    changed_ = true;
    shownPage_ = page & 1;
  }
  int drawPage() const { return drawPage_; }
  int shownPage() const { return shownPage_; }

  // The palette index of pixel (x, y) of the drawing page, from its four plane bits.
  int PixelIndex(int x, int y) const;
  int ShownPixelIndex(int x, int y) const;

  Palette palette{};  // the analog palette registers

  // Whether the planes may have changed since the last call (the front end
  // presents only a changed screen, without comparing 128 KB a frame).
  bool TakeChanged() {
    const bool changed = changed_;
    changed_ = false;
    return changed;
  }

  void reset();

 private:
  // Each plane starts on a cache line (32000 is a multiple of 64), so that
  // row chunks drawn 16 bytes at a time can keep to their alignment.
  alignas(64) std::array<std::array<std::array<uint8_t, kPlaneBytes>, kPlaneCount>,
                         kGraphicsPages> planes_{};
  int drawPage_ = 0;
  int shownPage_ = 0;
  bool changed_ = true;
};

}  // namespace qob::platform
