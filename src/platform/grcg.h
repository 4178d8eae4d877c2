// The graphic charger (GRCG): writes a byte to all four planes at once from
// its tile registers.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/vram.h"

namespace qob::platform {

// The masks of an opaque block, as the text blitters write them in one go:
// for each row the bytes that take the ink tiles where they have 1s, and
// one row of cell bytes, the same for every row, whose other 1s take the
// paper tiles. Rows are kept in whole 16-byte chunks with the bytes past
// `width` 0, so that a write can move 16 bytes at a time.
struct OpaqueBlock {
  static constexpr int kChunkBytes = 16;
  static constexpr int kMostWidth = 80;  // one VRAM line
  static constexpr int kMostRows = 16;   // one glyph
  int width = 0;                         // bytes of a row, 1 to kMostWidth
  int rows = 0;                          // 1 to kMostRows
  alignas(kChunkBytes) uint8_t cell[kMostWidth];
  alignas(kChunkBytes) uint8_t ink[kMostRows][kMostWidth];
};

class Grcg {
 public:
  // Mode register, port 7Ch:
  //   bit 7  charger on
  //   bit 6  0 = tile-write (TDW), 1 = read-modify-write (RMW)
  //   bits 3..0  plane disable, one bit per plane (1 = the plane is not written)
  // 00h off, 80h tile-write on all planes, C0h read-modify-write on all planes.
  // Writing the mode register restarts the tile index at plane 0.
  static constexpr uint8_t kEnable = 0x80;
  static constexpr uint8_t kReadModifyWrite = 0x40;
  static constexpr uint8_t kPlaneDisableMask = 0x0F;

  void WriteMode(uint8_t value) {
    mode_ = value;
    // The hardware restarts the tile sequence whenever the mode is written.
    nextTile_ = 0;
  }
  // Tile registers, port 7Eh: each write loads the next of planes 0-3, wrapping.
  void WriteTile(uint8_t value) {
    tiles_[size_t(nextTile_)] = value;
    nextTile_ = (nextTile_ + 1) % kPlaneCount;
  }

  // A CPU byte write at `offset` of a plane segment of the drawing page. With
  // the charger off it is a plain write to `plane`; on, the plane does not
  // matter: tile-write puts each enabled plane's tile byte there whatever the
  // value, read-modify-write puts tile bits where `value` has 1s and keeps
  // VRAM where it has 0s.
  void Write(Vram& vram, int plane, uint32_t offset, uint8_t value) const;

  // Tile-write of one byte to all four planes, the hot path of the reduced
  // views; valid only in tile-write mode with all planes enabled.
  void TileWrite(Vram& vram, uint32_t offset) const {
    for (int p = 0; p < kPlaneCount; ++p) vram.Plane(p)[offset] = tiles_[p];
  }

  // Whether the charger is on in read-modify-write mode with all four planes
  // enabled, the mode of the glyph blitters.
  bool readModifyWriteAllPlanes() const {
    return (mode_ & (kEnable | kReadModifyWrite | kPlaneDisableMask)) ==
           (kEnable | kReadModifyWrite);
  }

  // A CPU byte write of `mask` at `offset` of the first plane's segment, as
  // Write does it, inline for the glyph blitters: in read-modify-write mode
  // on all planes the tile bits go where the mask has 1s in each plane; any
  // other mode takes Write.
  void ModifyWrite(Vram& vram, uint32_t offset, uint8_t mask) const {
    if (!readModifyWriteAllPlanes() || offset >= static_cast<uint32_t>(kPlaneBytes)) {
      Write(vram, 0, offset, mask);
      return;
    }
    for (int p = 0; p < kPlaneCount; ++p) {
      uint8_t& target = vram.Plane(p)[offset];
      target = static_cast<uint8_t>((target & ~mask) | (tiles_[size_t(p)] & mask));
    }
  }

  // A block of such writes, as the glyph blitters make them: `rows` rows of
  // `width` mask bytes (1 to 4, the row's left byte in the most significant
  // of them), the rows `stride` bytes apart from `offset`; the same as
  // ModifyWrite of each byte in turn. Every byte must lie inside the plane.
  void ModifyWriteRows(Vram& vram, uint32_t offset, int stride, const uint32_t* rowMasks, int width,
                       int rows) const {
    const int lastRow = rows - 1;
    const ptrdiff_t lastStart = ptrdiff_t(offset) + ptrdiff_t(lastRow) * stride;
    // Four bytes at a time where the row's four bytes all lie in the plane;
    // the bytes past the row get a mask of 0 and stay as they are.
    const bool wide = std::max(ptrdiff_t(offset), lastStart) + 4 <= kPlaneBytes;
    if (!readModifyWriteAllPlanes() || !wide) {
      for (int r = 0; r < rows; ++r) {
        for (int b = 0; b < width; ++b) {
          ModifyWrite(vram, uint32_t(ptrdiff_t(offset) + ptrdiff_t(r) * stride + b),
                      uint8_t(rowMasks[r] >> (8 * (width - 1 - b))));
        }
      }
      return;
    }
    // Plane by plane: each plane's bytes change in the same order as above.
    for (int p = 0; p < kPlaneCount; ++p) {
      uint8_t* row = vram.Plane(p) + offset;
      const uint32_t tile = tiles_[size_t(p)] * 0x01010101u;
      for (int r = 0; r < rows; ++r, row += stride) {
        // The masks in memory order: the row's left byte first.
        const uint32_t mask = ToMemoryOrder(rowMasks[r] << (8 * (4 - width)));
        uint32_t bytes;
        std::memcpy(&bytes, row, sizeof bytes);
        bytes = (bytes & ~mask) | (tile & mask);
        std::memcpy(row, &bytes, sizeof bytes);
      }
    }
  }

  // The two read-modify-write passes of an opaque block in one, each plane
  // row read and written once: the same as four WriteTile of `inkTiles`,
  // Write of each row's ink bytes at offset, offset + stride, ..., four
  // WriteTile of `paperTiles` and Write of each row's paper bytes, the cell
  // bytes where the ink has 0s. Every byte of the block must lie inside the
  // plane. The tile registers end as the second load leaves them.
  void ModifyWriteOpaqueBlock(Vram& vram, uint32_t offset, int stride, const OpaqueBlock& block,
                              const std::array<uint8_t, 4>& inkTiles,
                              const std::array<uint8_t, 4>& paperTiles);

  // A run of tile-writes as the reduced views make them: for each entry,
  // the four tile registers loaded (WriteTile four times, plane 0 from the
  // entry's low byte) and one byte tile-written, at offset, offset + stride,
  // ... The registers end as the last entry left them. Valid only in
  // tile-write mode with all planes enabled.
  void TileWriteRun(Vram& vram, uint32_t offset, int stride, const uint32_t* tiles, int count) {
    if (count <= 0) return;
    if (nextTile_ != 0) {
      // Mid-sequence the tile bytes land in other registers: one at a time.
      for (int i = 0; i < count; ++i) {
        for (int k = 0; k < kPlaneCount; ++k) WriteTile(uint8_t(tiles[i] >> (8 * k)));
        TileWrite(vram, uint32_t(ptrdiff_t(offset) + ptrdiff_t(i) * stride));
      }
      return;
    }
    uint8_t* planes[kPlaneCount];
    for (int p = 0; p < kPlaneCount; ++p) planes[p] = vram.Plane(p) + offset;
    for (int i = 0; i < count; ++i) {
      const uint32_t entry = tiles[i];
      const ptrdiff_t at = ptrdiff_t(i) * stride;
      planes[0][at] = uint8_t(entry);
      planes[1][at] = uint8_t(entry >> 8);
      planes[2][at] = uint8_t(entry >> 16);
      planes[3][at] = uint8_t(entry >> 24);
    }
    for (int k = 0; k < kPlaneCount; ++k) tiles_[size_t(k)] = uint8_t(tiles[count - 1] >> (8 * k));
  }

  bool enabled() const { return (mode_ & kEnable) != 0; }
  uint8_t mode() const { return mode_; }
  uint8_t tile(int plane) const { return tiles_[plane]; }

  void reset();

 private:
  // A value whose most significant byte is to be the lowest in memory.
  static uint32_t ToMemoryOrder(uint32_t value) {
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap32(value);
    return value;
  }

  // ModifyWriteOpaqueBlock of any other block.
  void ModifyWriteOpaqueRows(Vram& vram, uint32_t offset, int stride, const OpaqueBlock& block,
                             const std::array<uint8_t, 4>& inkTiles,
                             const std::array<uint8_t, 4>& paperTiles);
  // ModifyWriteOpaqueBlock of a glyph's block of one chunk on the screen's
  // lines, each plane's rows starting at targets[p], a 16-byte boundary.
  void WriteGlyphBlock(uint8_t* const (&targets)[kPlaneCount], const OpaqueBlock& block,
                       const std::array<uint8_t, 4>& inkTiles,
                       const std::array<uint8_t, 4>& paperTiles);

  uint8_t mode_ = 0;                // port 7Ch
  std::array<uint8_t, 4> tiles_{};  // port 7Eh, planes 0-3
  int nextTile_ = 0;                // which tile the next 7Eh write loads

 public:
  // A run of tile-writes of the consecutive bytes offset .. offset + count - 1
  // whose tiles are kept plane by plane: for byte i the four tile registers
  // loaded with planes[0][i] .. planes[3][i] (WriteTile four times) and the
  // byte tile-written. The registers end as the last byte left them. Valid
  // only in tile-write mode with all planes enabled.
  void TileWritePlanes(Vram& vram, uint32_t offset, const uint8_t* const planes[4], int count) {
    TileWritePlanes(vram, offset, planes, count, [](uint8_t* to, const uint8_t* from, int n) {
      std::memcpy(to, from, size_t(n));
    });
  }
  // The same with the plane bytes moved by `copy(to, from, count)`, for a
  // caller with a faster copy of its own for rows of up to a VRAM line.
  template <class Copy>
  [[gnu::always_inline]] void TileWritePlanes(Vram& vram, uint32_t offset,
                                              const uint8_t* const planes[4], int count,
                                              Copy&& copy) {
    if (count <= 0) return;
    if (nextTile_ != 0) {
      // Mid-sequence the tile bytes land in other registers: one at a time.
      for (int i = 0; i < count; ++i) {
        for (int k = 0; k < kPlaneCount; ++k) WriteTile(planes[k][i]);
        TileWrite(vram, offset + uint32_t(i));
      }
      return;
    }
    for (int p = 0; p < kPlaneCount; ++p) {
      copy(vram.Plane(p) + offset, planes[p], count);
      tiles_[size_t(p)] = planes[p][count - 1];
    }
  }
};

}  // namespace qob::platform
