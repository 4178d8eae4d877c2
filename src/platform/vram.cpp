// Graphics VRAM: pixel reads over the four planes and the power-on state.
#include "platform/vram.h"

namespace qob::platform {
namespace {

// The palette index of pixel (x, y) from the four planes of one page: plane p
// gives colour bit p. Outside the screen the index is 0.
int IndexFromPlanes(const Vram& vram, int page, int x, int y) {
  if (x < 0 || x >= kScreenWidth || y < 0 || y >= kScreenHeight) return 0;
  const int offset = y * kBytesPerLine + x / 8;
  const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
  int index = 0;
  for (int plane = 0; plane < kPlaneCount; ++plane) {
    if (vram.PagePlane(page, plane)[offset] & bit) index |= 1 << plane;
  }
  return index;
}

}  // namespace

int Vram::PixelIndex(int x, int y) const {
  return IndexFromPlanes(*this, drawPage_, x, y);
}

int Vram::ShownPixelIndex(int x, int y) const {
  return IndexFromPlanes(*this, shownPage_, x, y);
}

void Vram::reset() {
  for (auto& page : planes_) {
    for (auto& plane : page) plane.fill(0);
  }
  drawPage_ = 0;
  shownPage_ = 0;
  changed_ = true;
  palette = Palette{};
}

}  // namespace qob::platform
