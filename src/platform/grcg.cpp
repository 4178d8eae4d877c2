// The graphic charger: mode and tile registers and the CPU byte write through it.
#include "platform/grcg.h"

namespace qob::platform {

void Grcg::Write(Vram& vram, int plane, uint32_t offset, uint8_t value) const {
  // The plane segments are 32 KB; the bytes past the 400 displayed rows are
  // not kept.
  if (offset >= static_cast<uint32_t>(kPlaneBytes)) return;
  if (!enabled()) {
    if (plane >= 0 && plane < kPlaneCount) vram.Plane(plane)[offset] = value;
    return;
  }
  const bool readModifyWrite = (mode_ & kReadModifyWrite) != 0;
  for (int p = 0; p < kPlaneCount; ++p) {
    if (mode_ & (1 << p)) continue;  // plane disabled
    uint8_t& target = vram.Plane(p)[offset];
    if (readModifyWrite) {
      target = static_cast<uint8_t>((target & ~value) | (tiles_[p] & value));
    } else {
      target = tiles_[p];
    }
  }
}

void Grcg::reset() {
  mode_ = 0;
  tiles_.fill(0);
  nextTile_ = 0;
}

}  // namespace qob::platform
