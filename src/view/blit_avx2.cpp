// The AVX2 kernel set: the members that gain from 32-byte vectors; the
// others take the baseline set's kernels.
#include "view/blit_kernels.h"

#if defined(QOB_X86_KERNELS)

#include <algorithm>
#include <cstring>

namespace qob::view::blit {
namespace {

inline void StoreMask32(uint8_t* p, uint32_t mask) {
  std::memcpy(p, &mask, sizeof mask);
}

// The four planes' VRAM bytes of 32 pixels whose colour indices are the low
// nibbles of v's bytes, stored as four bytes of each plane at k; each lane's
// mask is two VRAM bytes, in order or (`swapped`) in the opposite order.
template <bool kSwapped>
QOB_AVX2 inline void PlaneBytesOfIndices32(Bytes32 v, PlaneRows& out, int k) {
  Bytes32 x = _mm256_slli_epi16(v, 4);  // index bit 3 at the top
  for (int p = 3; p >= 0; --p, x = _mm256_add_epi8(x, x)) {
    const uint32_t mask = uint32_t(_mm256_movemask_epi8(x));
    StoreMask32(out.bytes[p] + k, kSwapped ? __builtin_bswap32(mask) : mask);
  }
}

// The four 16-bit words of each 64-bit quarter in the opposite order.
QOB_AVX2 inline Bytes32 ReverseWords32(Bytes32 x) {
  const Bytes32 order = _mm256_setr_epi8(6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10, 11, 8, 9, 6, 7,
                                         4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10, 11, 8, 9);
  return _mm256_shuffle_epi8(x, order);
}

// The colour indices of the turned reduced views' blocks of one band and
// pass of 32 columns (two vectors at Half), by column slot.
alignas(32) Bytes32 turnedColumns32[2][32];

// The page bytes of the full-size turned view's pass of 32 columns, by
// chunk of 32 bytes and column slot.
alignas(32) Bytes32 turnedFull32[(kMaxDrawHeight / 8 + 31) / 32][32];

// The turned reduced views' tile rows of one band, by output row and plane.
alignas(32) uint8_t turnedBand32[128][platform::kPlaneCount][kBytesPerLine];
const uint8_t kZeroRow32[kBytesPerLine] = {};

// Each 2-bit group's bit at the lower place of the group (bits 6, 4, 2, 0
// of each byte, the first pixel at bit 6) packed, two bytes into one in the
// low byte of each 16-bit word, the first byte's four pixels above the
// second's.
QOB_AVX2 inline Bytes32 CompressPairBits32(Bytes32 x) {
  x = _mm256_and_si256(_mm256_or_si256(x, _mm256_srli_epi16(x, 1)), Splat32(0x33));
  x = _mm256_and_si256(_mm256_or_si256(x, _mm256_srli_epi16(x, 2)), Splat32(0x0F));
  return _mm256_and_si256(_mm256_or_si256(_mm256_slli_epi16(x, 4), _mm256_srli_epi16(x, 8)),
                          _mm256_set1_epi16(0x00FF));
}

}  // namespace

// Quarter, upright and upside down, 32 page bytes of each block row at a
// time: as DrawReducedStraightVector, with the 64-bit quarters of the
// indices arranged so that each unpacking's two lanes hold 32 pixels in
// order.
template <bool kMirrored>
QOB_AVX2 void DrawQuarterStraightAvx2(int sx, int sy, int dx, int dy, int w, int h, int W, int H) {
  StoreRows rows(W / 8);
  platform::Grcg& grcg = platform::MachineGrcg();
  platform::Vram& vram = platform::MachineVram();
  TileWriteMode tileWrite;
  const int bytes = w / 8;
  // Each row is written after the next one is worked out: its bytes, stored
  // piecewise a moment before, would hold up the copy's wide loads until the
  // stores had left the store queue.
  PlaneRows staged[2];
  const Bytes32 low = Splat32(0x0F);
  for (int v = 0; v < h; ++v) {
    PlaneRows& tiles = staged[v & 1];
    const int top = kMirrored ? H - 4 * (sy + v + 1) : 4 * (sy + v);
    const uint8_t* block[4];
    block[0] = rows.Row(top);
    for (int r = 1; r < 4; ++r) block[r] = block[0] + r * (W / 8);
    if (W / 8 < 32) {
      for (int r = 0; r < 4; ++r) block[r] = narrowRows.Copy(r, block[r], W / 8);
    }
    const int first = kMirrored ? (W - 4 * sx) / 8 - 1 - 31 : 4 * sx / 8;
    const int advance = kMirrored ? -32 : 32;
    for (int k = 0, at = first; k < bytes; k += 8, at += advance) {
      // Quarters 0, 2, 1, 3: lane 0 takes page bytes 0-7 and 16-23.
      const Bytes32 indices = _mm256_permute4x64_epi64(QuarterIndices32(block, at), 0xD8);
      const Bytes32 high = _mm256_and_si256(_mm256_srli_epi16(indices, 4), low);
      const Bytes32 lows = _mm256_and_si256(indices, low);
      if constexpr (kMirrored) {
        // Lane 1 of the high unpacking holds pixels 15 down to 0, lane 0
        // pixels 31 down to 16: the mask's bytes in the opposite order.
        PlaneBytesOfIndices32<true>(_mm256_unpackhi_epi8(high, lows), tiles, k);
        PlaneBytesOfIndices32<true>(_mm256_unpacklo_epi8(high, lows), tiles, k + 4);
      } else {
        PlaneBytesOfIndices32<false>(ReverseWords32(_mm256_unpacklo_epi8(lows, high)), tiles, k);
        PlaneBytesOfIndices32<false>(ReverseWords32(_mm256_unpackhi_epi8(lows, high)), tiles,
                                     k + 4);
      }
    }
    if (v > 0) {
      grcg.TileWritePlanes(vram, uint32_t((dy + v - 1) * kBytesPerLine + dx / 8),
                           staged[(v - 1) & 1].planes, bytes, CopyRow32());
    }
  }
  grcg.TileWritePlanes(vram, uint32_t((dy + h - 1) * kBytesPerLine + dx / 8),
                       staged[(h - 1) & 1].planes, bytes, CopyRow32());
}

// Full size, upright, 32 bytes at a time: each row's bytes in 32-byte
// moves, the last one overlapping the one before, instead of a copy call
// per row (rows of fewer than 32 bytes take DrawFullUpright).
QOB_AVX2 void DrawFullUprightAvx2(int sx, int sy, int dx, int dy, int w, int h, int W, int H) {
  const int rowBytes = W / 8;
  const int bytes = w / 8;
  if (bytes < 32) return DrawFullUpright(sx, sy, dx, dy, w, h, W, H);
  StoreRows rows(rowBytes);
  uint8_t* out = platform::MachineVram().Plane(3) + dy * kBytesPerLine + dx / 8;
  for (int i = 0; i < h;) {
    const int run = std::min(h - i, store::kRowsPerStorePage - (sy + i) % store::kRowsPerStorePage);
    const uint8_t* in = rows.Row(sy + i) + sx / 8;
    for (int r = 0; r < run; ++r, in += rowBytes, out += kBytesPerLine) {
      // The rows a few ahead, on their way in from the outer caches.
      _mm_prefetch(reinterpret_cast<const char*>(in + 6 * rowBytes), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(in + 6 * rowBytes + bytes - 1), _MM_HINT_T0);
      int k = 0;
      for (; k + 32 < bytes; k += 32) {
        _mm256_storeu_si256(reinterpret_cast<Bytes32*>(out + k), Load32(in + k));
      }
      _mm256_storeu_si256(reinterpret_cast<Bytes32*>(out + bytes - 32), Load32(in + bytes - 32));
    }
    i += run;
  }
}

// Half and Quarter, turned, one band of 128 output rows at a time, 32
// output columns at a time: for each block 32 (Half) or 64 (Quarter) page
// bytes of each of its rows give the colour indices of the band's rows, two
// rows to a byte; a 32 x 32 byte transpose brings each page byte's 32 columns into
// one vector, whose top bits, shifted eight times, are four VRAM bytes of
// each plane of its rows. The band's rows are kept plane by plane (a band's
// fit in the first-level cache) and written through the charger row by row.
template <int kFactor, bool kLeft>
QOB_AVX2 void DrawReducedTurnedAvx2(int sx, int sy, int dx, int dy, int w, int h, int W, int H) {
  const int rowBytes = W / 8;
  StoreRows rows(rowBytes);
  platform::Grcg& grcg = platform::MachineGrcg();
  platform::Vram& vram = platform::MachineVram();
  TileWriteMode tileWrite;
  // A band is 32 page bytes of each block row at Half, 64 at Quarter: 128
  // output rows, two vectors of indices per block.
  constexpr int kBandRows = 128;
  constexpr int kBandBytes = kBandRows * kFactor / 8;
  const int columns = w & ~7;
  for (int band = 0; band * kBandRows < h; ++band) {
    // The band's first page byte: turned left its loads end there.
    const int at = kLeft ? (W - kFactor * sy) / 8 - kBandBytes * band - 32
                         : kFactor * sy / 8 + kBandBytes * band;
    const int next = kLeft ? at - 32 : at + 32;  // the second load at Quarter
    for (int c0 = 0; c0 < columns; c0 += 32) {
      GatherPassBlocks<kFactor, kLeft, kBandBytes, 32>(
          rows, rowBytes, sx, c0, std::min(32, columns - c0), H,
          [&](int i, const uint8_t* const* block) QOB_AVX2 {
            const int slot = ColumnSlot(i);
            if (block == nullptr) {
              for (int v = 0; v < 2; ++v) turnedColumns32[v][slot] = _mm256_setzero_si256();
            } else if constexpr (kFactor == 4) {
              PrefetchNextBlock<4>(block, at, (kLeft ? 4 : -4) * 4 * rowBytes);
              turnedColumns32[0][slot] = QuarterIndices32(block, at);
              turnedColumns32[1][slot] = QuarterIndices32(block, next);
            } else {
              PrefetchNextBlock<2>(block, at, (kLeft ? 4 : -4) * 2 * rowBytes);
              HalfCounts32(block, at, turnedColumns32[0][slot], turnedColumns32[1][slot]);
            }
          });
      const int column = c0 / 8;
      for (int v = 0; v < 2; ++v) TransposeBytes32x32(turnedColumns32[v]);
      for (int m = 0; m < 32; ++m) {
        // The page byte's place in the band: turned left the loads run
        // backwards and each byte's pixels from the least significant.
        const int u = kLeft ? 31 - m : m;
        if constexpr (kFactor == 4) {
          // The high nibble's row, then the low one's: index bits 3-0 to
          // planes 3-0.
          for (int v = 0; v < 2; ++v) {
            Bytes32 x = turnedColumns32[v][m];
            const int place = 32 * v + u;
            const int first = kLeft ? 2 * place + 1 : 2 * place;
            const int second = kLeft ? 2 * place : 2 * place + 1;
            for (int p = 3; p >= 0; --p, x = _mm256_add_epi8(x, x)) {
              StoreMask32(turnedBand32[first][p] + column, uint32_t(_mm256_movemask_epi8(x)));
            }
            for (int p = 3; p >= 0; --p, x = _mm256_add_epi8(x, x)) {
              StoreMask32(turnedBand32[second][p] + column, uint32_t(_mm256_movemask_epi8(x)));
            }
          }
        } else {
          // Pixels first to fourth of the page byte (turned left fourth to
          // first): even high, odd high, even low, odd low; each count's
          // bits 2-0 (the nibble's bits 6-4 or 2-0) to planes 3-1.
          const int r0 = 4 * u;
          const int rowOf[4] = {kLeft ? r0 + 3 : r0, kLeft ? r0 + 2 : r0 + 1,
                                kLeft ? r0 + 1 : r0 + 2, kLeft ? r0 : r0 + 3};
          for (int v = 0; v < 2; ++v) {
            Bytes32 x = _mm256_add_epi8(turnedColumns32[v][m], turnedColumns32[v][m]);
            for (int p = 3; p >= 1; --p, x = _mm256_add_epi8(x, x)) {
              StoreMask32(turnedBand32[rowOf[v]][p] + column, uint32_t(_mm256_movemask_epi8(x)));
            }
            x = _mm256_add_epi8(x, x);
            for (int p = 3; p >= 1; --p, x = _mm256_add_epi8(x, x)) {
              StoreMask32(turnedBand32[rowOf[2 + v]][p] + column,
                          uint32_t(_mm256_movemask_epi8(x)));
            }
          }
        }
      }
    }
    const int first = band * kBandRows, last = std::min(h, first + kBandRows);
    for (int j = first; j < last; ++j) {
      const auto& tiles = turnedBand32[j - first];
      const uint8_t* const planes[platform::kPlaneCount] = {kFactor == 2 ? kZeroRow32 : tiles[0],
                                                            tiles[1], tiles[2], tiles[3]};
      grcg.TileWritePlanes(vram, uint32_t((dy + j) * kBytesPerLine + dx / 8), planes, columns / 8,
                           CopyRow32());
    }
  }
}

// Full size, turned: one page row per output column, 32 columns at a time.
// 32 bytes of each of the 32 page rows are loaded (each row's before the next
// store page may be mapped), a 32 x 32 byte transpose brings each byte
// position's 32 rows into one vector, and its top bits, shifted eight times,
// are the four VRAM bytes of eight output rows.
template <bool kLeft>
QOB_AVX2 void DrawFullTurnedAvx2(int sx, int sy, int dx, int dy, int w, int h, int W, int H) {
  const int rowBytes = W / 8;
  StoreRows rows(rowBytes);
  uint8_t* plane = platform::MachineVram().Plane(3);
  const int groups = h / 8;  // output rows in eights = page bytes per row
  const int chunks = (groups + 31) / 32;
  // Turned left a chunk's load ends at its first byte, bpr - 1 - sy/8 - 32q.
  const int start = kLeft ? rowBytes - 1 - sy / 8 - 31 : sy / 8;
  const int step = kLeft ? -32 : 32;
  for (int c0 = 0; c0 < w; c0 += 32) {
    const int columns = std::min(32, w - c0);
    GatherPassBlocks<1, kLeft, 32, 32>(
        rows, rowBytes, sx, c0, columns, H, [&](int i, const uint8_t* const* in) QOB_AVX2 {
          const int slot = ColumnSlot(i);
          if (in != nullptr) PrefetchNextBlock<1>(in, start, (kLeft ? 4 : -4) * rowBytes);
          for (int q = 0, position = start; q < chunks; ++q, position += step) {
            turnedFull32[q][slot] =
                in == nullptr ? _mm256_setzero_si256() : Load32(in[0] + position);
          }
        });
    uint8_t* out = plane + dy * kBytesPerLine + (dx + c0) / 8;
    const size_t bytes = size_t(columns / 8);
    for (int q = 0; q < chunks; ++q) {
      TransposeBytes32x32(turnedFull32[q]);
      for (int m = 0; m < 32; ++m) {
        // Byte m of the load: turned right the m-th byte read, turned left
        // the (31 - m)-th, whose bits run from the least significant.
        const int group = 32 * q + (kLeft ? 31 - m : m);
        if (group >= groups) continue;
        Bytes32 v = turnedFull32[q][m];
        uint8_t* at = out + 8 * group * kBytesPerLine;
        for (int s = 0; s < 8; ++s, v = _mm256_add_epi8(v, v)) {
          const uint32_t mask = uint32_t(_mm256_movemask_epi8(v));
          uint8_t* row = at + (kLeft ? 7 - s : s) * kBytesPerLine;
          if (bytes == 4) {
            StoreMask32(row, mask);
          } else {
            std::memcpy(row, &mask, bytes);
          }
        }
      }
    }
  }
}

// Half, upside down, 32 page bytes of each block row at a time: as the
// mirrored Half of DrawReducedStraightVector, with the counts' 4-byte groups
// arranged so that each lane pair of the unpacked pixels holds 32 pixels,
// the earlier sixteen in lane 1.
QOB_AVX2 void DrawHalfUpsideDownAvx2(int sx, int sy, int dx, int dy, int w, int h, int W, int H) {
  StoreRows rows(W / 8);
  platform::Grcg& grcg = platform::MachineGrcg();
  platform::Vram& vram = platform::MachineVram();
  TileWriteMode tileWrite;
  const int bytes = w / 8;
  // Each row is written after the next one is worked out: its bytes, stored
  // piecewise a moment before, would hold up the copy's wide loads until the
  // stores had left the store queue.
  PlaneRows staged[2];
  for (PlaneRows& tiles : staged) {
    std::memset(tiles.bytes[0], 0, sizeof tiles.bytes[0]);  // Half never sets index bit 0
  }
  const Bytes32 low3 = Splat32(0x07);
  const Bytes32 order = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  for (int v = 0; v < h; ++v) {
    PlaneRows& tiles = staged[v & 1];
    const uint8_t* block[2];
    block[0] = rows.Row(H - 2 * (sy + v + 1));
    block[1] = block[0] + W / 8;
    if (W / 8 < 32) {
      for (int r = 0; r < 2; ++r) block[r] = narrowRows.Copy(r, block[r], W / 8);
    }
    // The last page byte, read first: a load ends there.
    const int first = (W - 2 * sx) / 8 - 1 - 31;
    for (int k = 0, at = first; k < bytes; k += 16, at -= 32) {
      Bytes32 even, odd;
      HalfCounts32(block, at, even, odd);
      even = _mm256_permutevar8x32_epi32(even, order);
      odd = _mm256_permutevar8x32_epi32(odd, order);
      const Bytes32 p0 = _mm256_and_si256(_mm256_srli_epi16(even, 4), low3);
      const Bytes32 p1 = _mm256_and_si256(_mm256_srli_epi16(odd, 4), low3);
      const Bytes32 p2 = _mm256_and_si256(even, low3);
      const Bytes32 p3 = _mm256_and_si256(odd, low3);
      const Bytes32 a = _mm256_unpacklo_epi8(p0, p1), b = _mm256_unpacklo_epi8(p2, p3);
      const Bytes32 c = _mm256_unpackhi_epi8(p0, p1), d = _mm256_unpackhi_epi8(p2, p3);
      const Bytes32 quads[4] = {_mm256_unpackhi_epi16(c, d), _mm256_unpacklo_epi16(c, d),
                                _mm256_unpackhi_epi16(a, b), _mm256_unpacklo_epi16(a, b)};
      // Byte j of each lane is the lane's pixel 15 - j: the mask's bytes in
      // the opposite order. Colour index 2n: n's bits 0, 1, 2 to planes 1-3.
      for (int e = 0; e < 4; ++e) {
        Bytes32 x = _mm256_slli_epi16(quads[e], 5);
        for (int p = 3; p >= 1; --p, x = _mm256_add_epi8(x, x)) {
          StoreMask32(tiles.bytes[p] + k + 4 * e,
                      __builtin_bswap32(uint32_t(_mm256_movemask_epi8(x))));
        }
      }
    }
    if (v > 0) {
      grcg.TileWritePlanes(vram, uint32_t((dy + v - 1) * kBytesPerLine + dx / 8),
                           staged[(v - 1) & 1].planes, bytes, CopyRow32());
    }
  }
  grcg.TileWritePlanes(vram, uint32_t((dy + h - 1) * kBytesPerLine + dx / 8),
                       staged[(h - 1) & 1].planes, bytes, CopyRow32());
}

// Full size, upside down, 32 bytes at a time: the page bytes read leftwards
// put in the opposite order by a byte shuffle and a lane swap, each byte's
// bits reversed by two nibble look-ups, the last move overlapping the one
// before (rows of fewer than 32 bytes take the baseline kernel).
QOB_AVX2 void DrawFullUpsideDownAvx2(int sx, int sy, int dx, int dy, int w, int h, int W, int H) {
  const int rowBytes = W / 8;
  const int bytes = w / 8;
  if (bytes < 32) return DrawFullUpsideDownVector(sx, sy, dx, dy, w, h, W, H);
  StoreRows rows(rowBytes);
  uint8_t* out = platform::MachineVram().Plane(3) + dy * kBytesPerLine + dx / 8;
  const Bytes32 reversed = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                            15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  // A nibble with its bits in the opposite order, as the high nibble (from a
  // low one) or the low nibble (from a high one).
  const Bytes32 lowToHigh = _mm256_setr_epi8(
      char(0x00), char(0x80), char(0x40), char(0xC0), char(0x20), char(0xA0), char(0x60),
      char(0xE0), char(0x10), char(0x90), char(0x50), char(0xD0), char(0x30), char(0xB0),
      char(0x70), char(0xF0), char(0x00), char(0x80), char(0x40), char(0xC0), char(0x20),
      char(0xA0), char(0x60), char(0xE0), char(0x10), char(0x90), char(0x50), char(0xD0),
      char(0x30), char(0xB0), char(0x70), char(0xF0));
  const Bytes32 highToLow = _mm256_setr_epi8(0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15,
                                             0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15);
  const Bytes32 low = Splat32(0x0F);
  for (int i = 0; i < h; ++i, out += kBytesPerLine) {
    // The first byte read, the rightmost of the region's part of the row.
    const uint8_t* in = rows.Row(H - 1 - sy - i) + rowBytes - 1 - sx / 8;
    // Output bytes k to k + 31 from page bytes in - k down to in - k - 31.
    auto turned = [&](int k) QOB_AVX2 {
      Bytes32 x = _mm256_shuffle_epi8(Load32(in - k - 31), reversed);
      x = _mm256_permute4x64_epi64(x, 0x4E);
      return _mm256_or_si256(
          _mm256_shuffle_epi8(lowToHigh, _mm256_and_si256(x, low)),
          _mm256_shuffle_epi8(highToLow, _mm256_and_si256(_mm256_srli_epi16(x, 4), low)));
    };
    int k = 0;
    for (; k + 32 < bytes; k += 32) {
      _mm256_storeu_si256(reinterpret_cast<Bytes32*>(out + k), turned(k));
    }
    _mm256_storeu_si256(reinterpret_cast<Bytes32*>(out + bytes - 32), turned(bytes - 32));
  }
}

// Half, upright, 32 page bytes of each of the block's two rows at a time: as
// the baseline kernel's bit-sliced sums, each step giving sixteen VRAM bytes
// of planes 1 to 3.
QOB_AVX2 void DrawHalfUprightAvx2(int sx, int sy, int dx, int dy, int w, int h, int W, int /*H*/) {
  StoreRows rows(W / 8);
  platform::Grcg& grcg = platform::MachineGrcg();
  platform::Vram& vram = platform::MachineVram();
  TileWriteMode tileWrite;
  const int bytes = w / 8;
  // Each row is written after the next one is worked out: its bytes, stored
  // piecewise a moment before, would hold up the copy's wide loads until the
  // stores had left the store queue.
  PlaneRows staged[2];
  for (PlaneRows& tiles : staged) {
    std::memset(tiles.bytes[0], 0, sizeof tiles.bytes[0]);  // Half never sets index bit 0
  }
  const Bytes32 m1 = Splat32(0x55);
  for (int v = 0; v < h; ++v) {
    PlaneRows& tiles = staged[v & 1];
    const uint8_t* block[2];
    block[0] = rows.Row(2 * (sy + v));
    block[1] = block[0] + W / 8;
    if (W / 8 < 32) {
      for (int r = 0; r < 2; ++r) block[r] = narrowRows.Copy(r, block[r], W / 8);
    }
    for (int k = 0, at = 2 * sx / 8; k < bytes; k += 16, at += 32) {
      const Bytes32 a = Load32(block[0] + at), b = Load32(block[1] + at);
      const Bytes32 aLeft = _mm256_and_si256(_mm256_srli_epi16(a, 1), m1);
      const Bytes32 aRight = _mm256_and_si256(a, m1);
      const Bytes32 bLeft = _mm256_and_si256(_mm256_srli_epi16(b, 1), m1);
      const Bytes32 bRight = _mm256_and_si256(b, m1);
      const Bytes32 s0 = _mm256_xor_si256(aLeft, aRight), s1 = _mm256_and_si256(aLeft, aRight);
      const Bytes32 t0 = _mm256_xor_si256(bLeft, bRight), t1 = _mm256_and_si256(bLeft, bRight);
      const Bytes32 n0 = _mm256_xor_si256(s0, t0);
      const Bytes32 n1 = _mm256_xor_si256(_mm256_xor_si256(s1, t1), _mm256_and_si256(s0, t0));
      const Bytes32 n2 = _mm256_and_si256(s1, t1);  // only 2 + 2 carries into bit 2
      // Lane by lane the packing gives eight bytes of one sum, then eight of
      // the other; the quarters in order 0, 2, 1, 3 put each sum's sixteen
      // in one lane.
      const Bytes32 first = _mm256_permute4x64_epi64(
          _mm256_packus_epi16(CompressPairBits32(n0), CompressPairBits32(n1)), 0xD8);
      const Bytes32 third = _mm256_permute4x64_epi64(
          _mm256_packus_epi16(CompressPairBits32(n2), _mm256_setzero_si256()), 0xD8);
      _mm_storeu_si128(reinterpret_cast<Bytes16*>(tiles.bytes[1] + k),
                       _mm256_castsi256_si128(first));
      _mm_storeu_si128(reinterpret_cast<Bytes16*>(tiles.bytes[2] + k),
                       _mm256_extracti128_si256(first, 1));
      _mm_storeu_si128(reinterpret_cast<Bytes16*>(tiles.bytes[3] + k),
                       _mm256_castsi256_si128(third));
    }
    if (v > 0) {
      grcg.TileWritePlanes(vram, uint32_t((dy + v - 1) * kBytesPerLine + dx / 8),
                           staged[(v - 1) & 1].planes, bytes, CopyRow32());
    }
  }
  grcg.TileWritePlanes(vram, uint32_t((dy + h - 1) * kBytesPerLine + dx / 8),
                       staged[(h - 1) & 1].planes, bytes, CopyRow32());
}

template void DrawFullTurnedAvx2<true>(int, int, int, int, int, int, int, int);
template void DrawFullTurnedAvx2<false>(int, int, int, int, int, int, int, int);
template void DrawQuarterStraightAvx2<false>(int, int, int, int, int, int, int, int);
template void DrawQuarterStraightAvx2<true>(int, int, int, int, int, int, int, int);
template void DrawReducedTurnedAvx2<2, true>(int, int, int, int, int, int, int, int);
template void DrawReducedTurnedAvx2<2, false>(int, int, int, int, int, int, int, int);
template void DrawReducedTurnedAvx2<4, true>(int, int, int, int, int, int, int, int);
template void DrawReducedTurnedAvx2<4, false>(int, int, int, int, int, int, int, int);

}  // namespace qob::view::blit

#endif  // QOB_X86_KERNELS
