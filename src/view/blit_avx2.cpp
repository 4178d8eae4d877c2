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

// As StoreTurnedPlanes for the two lanes of v: lane 0's bits go to output
// row `row0`, lane 1's to `row1`, each only if it is one of the h drawn.
template <int kShift, int kLowest>
QOB_AVX2 inline void StoreTurnedPlanes32(Bytes32 v, int row0, int row1, int h, int column) {
  Bytes32 x = kShift == 0 ? v : _mm256_slli_epi16(v, kShift);
  for (int p = platform::kPlaneCount - 1; p >= kLowest; --p, x = _mm256_add_epi8(x, x)) {
    const uint32_t mask = uint32_t(_mm256_movemask_epi8(x));
    if (row0 < h) StoreMask(&turnedPlanes[p][row0][column], int(mask & 0xFFFF));
    if (row1 < h) StoreMask(&turnedPlanes[p][row1][column], int(mask >> 16));
  }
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
  PlaneRows tiles;
  const Bytes32 low = Splat32(0x0F);
  for (int v = 0; v < h; ++v) {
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
    grcg.TileWritePlanes(vram, uint32_t((dy + v) * kBytesPerLine + dx / 8), tiles.planes, bytes);
  }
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

// Half and Quarter, turned, 32 page bytes of each block row at a time: as
// DrawReducedTurnedVector, each vector's lanes holding two chunks of sixteen
// page bytes, transposed side by side.
template <int kFactor, bool kLeft>
QOB_AVX2 void DrawReducedTurnedAvx2(int sx, int sy, int dx, int dy, int w, int h, int W, int H) {
  const int rowBytes = W / 8;
  StoreRows rows(rowBytes);
  TileWriteMode tileWrite;
  constexpr int kRowsPerChunk = 32 * 8 / kFactor;
  constexpr int kVectors = kFactor == 4 ? 1 : 2;  // per chunk and block
  const int chunks = (h + kRowsPerChunk - 1) / kRowsPerChunk;
  Bytes32 gathered[2 * ((kMaxDrawHeight + 127) / 128) > (kMaxDrawHeight + 63) / 64
                       ? 2 * ((kMaxDrawHeight + 127) / 128)
                       : (kMaxDrawHeight + 63) / 64][16];
  // The first page byte read: turned left a chunk's load ends there.
  const int start = kLeft ? (W - kFactor * sy) / 8 - 32 : kFactor * sy / 8;
  const int step = kLeft ? -32 : 32;
  const int columns = w & ~7;
  for (int c0 = 0; c0 < columns; c0 += 16) {
    GatherPassBlocks<kFactor, kLeft, 32>(
        rows, rowBytes, sx, c0, columns - c0 >= 16, H,
        [&](int i, const uint8_t* const* block) QOB_AVX2 {
          const int slot = ColumnSlot(i);
          if (block == nullptr) {
            for (int q = 0; q < kVectors * chunks; ++q) gathered[q][slot] = _mm256_setzero_si256();
            return;
          }
          for (int q = 0, at = start; q < chunks; ++q, at += step) {
            if constexpr (kFactor == 4) {
              gathered[q][slot] = QuarterIndices32(block, at);
            } else {
              HalfCounts32(block, at, gathered[2 * q][slot], gathered[2 * q + 1][slot]);
            }
          }
        });
    const int column = c0 / 8;
    for (int q = 0; q < kVectors * chunks; ++q) TransposeBytes32(gathered[q]);
    for (int q = 0; q < chunks; ++q) {
      for (int m = 0; m < 16; ++m) {
        // The places among those read of the page bytes m (lane 0) and
        // 16 + m (lane 1) of the load: turned left the loads run backwards.
        const int u0 = 32 * q + (kLeft ? 31 - m : m);
        const int u1 = 32 * q + (kLeft ? 15 - m : 16 + m);
        if constexpr (kFactor == 4) {
          const Bytes32 v = gathered[q][m];
          const int high0 = kLeft ? 2 * u0 + 1 : 2 * u0, low0 = kLeft ? 2 * u0 : 2 * u0 + 1;
          const int high1 = kLeft ? 2 * u1 + 1 : 2 * u1, low1 = kLeft ? 2 * u1 : 2 * u1 + 1;
          StoreTurnedPlanes32<0, 0>(v, high0, high1, h, column);
          StoreTurnedPlanes32<4, 0>(v, low0, low1, h, column);
        } else {
          const Bytes32 even = gathered[2 * q][m], odd = gathered[2 * q + 1][m];
          const int r0 = 4 * u0, r1 = 4 * u1;
          // Pixels first to fourth of the page byte (turned left fourth to
          // first): even high, odd high, even low, odd low.
          StoreTurnedPlanes32<1, 1>(even, kLeft ? r0 + 3 : r0, kLeft ? r1 + 3 : r1, h, column);
          StoreTurnedPlanes32<1, 1>(odd, kLeft ? r0 + 2 : r0 + 1, kLeft ? r1 + 2 : r1 + 1, h,
                                    column);
          StoreTurnedPlanes32<5, 1>(even, kLeft ? r0 + 1 : r0 + 2, kLeft ? r1 + 1 : r1 + 2, h,
                                    column);
          StoreTurnedPlanes32<5, 1>(odd, kLeft ? r0 : r0 + 3, kLeft ? r1 : r1 + 3, h, column);
        }
      }
    }
  }
  WriteTurnedPlanes(kFactor, dx, dy, h, columns / 8);
}

// Full size, turned, 32 page bytes of each page row at a time: as
// DrawFullTurnedVector, each vector's lanes holding two chunks of sixteen
// page bytes, transposed side by side.
template <bool kLeft>
QOB_AVX2 void DrawFullTurnedAvx2(int sx, int sy, int dx, int dy, int w, int h, int W, int H) {
  constexpr bool left = kLeft;
  const int rowBytes = W / 8;
  StoreRows rows(rowBytes);
  uint8_t* plane = platform::MachineVram().Plane(3);
  const int groups = h / 8;  // output rows in eights = page bytes per row
  const int chunks = (groups + 31) / 32;
  Bytes32 gathered[(kMaxDrawHeight / 8 + 31) / 32][16];
  // Turned left a chunk's load ends at its first byte, bpr - 1 - sy/8 - 32q.
  const int start = left ? rowBytes - 1 - sy / 8 - 31 : sy / 8;
  const int step = left ? -32 : 32;
  for (int c0 = 0; c0 < w; c0 += 16) {
    const int columns = w - c0 < 16 ? 8 : 16;
    GatherPassBlocks<1, kLeft, 32>(
        rows, rowBytes, sx, c0, columns == 16, H, [&](int i, const uint8_t* const* in) QOB_AVX2 {
          const int slot = ColumnSlot(i);
          for (int q = 0, position = start; q < chunks; ++q, position += step) {
            gathered[q][slot] = in == nullptr ? _mm256_setzero_si256() : Load32(in[0] + position);
          }
        });
    uint8_t* out = plane + dy * kBytesPerLine + (dx + c0) / 8;
    for (int q = 0; q < chunks; ++q) {
      TransposeBytes32(gathered[q]);
      for (int m = 0; m < 16; ++m) {
        // Bytes m (lane 0) and 16 + m (lane 1) of the load: turned left the
        // loads run backwards and each byte's bits from the least
        // significant.
        const int group0 = 32 * q + (left ? 31 - m : m);
        const int group1 = 32 * q + (left ? 15 - m : 16 + m);
        const bool has0 = group0 < groups, has1 = group1 < groups;
        if (!has0 && !has1) continue;
        Bytes32 v = gathered[q][m];
        uint8_t* at0 = out + 8 * group0 * kBytesPerLine;
        uint8_t* at1 = out + 8 * group1 * kBytesPerLine;
        for (int s = 0; s < 8; ++s, v = _mm256_add_epi8(v, v)) {
          const uint32_t mask = uint32_t(_mm256_movemask_epi8(v));
          const int row = (left ? 7 - s : s) * kBytesPerLine;
          if (columns == 16) {
            if (has0) StoreMask(at0 + row, int(mask & 0xFFFF));
            if (has1) StoreMask(at1 + row, int(mask >> 16));
          } else {
            if (has0) at0[row] = uint8_t(mask);
            if (has1) at1[row] = uint8_t(mask >> 16);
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
  PlaneRows tiles;
  std::memset(tiles.bytes[0], 0, sizeof tiles.bytes[0]);  // Half never sets index bit 0
  const Bytes32 low3 = Splat32(0x07);
  const Bytes32 order = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  for (int v = 0; v < h; ++v) {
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
    grcg.TileWritePlanes(vram, uint32_t((dy + v) * kBytesPerLine + dx / 8), tiles.planes, bytes);
  }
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
