// The AVX2 kernel set with GFNI's affine bit-matrix steps: the members where
// one affine step replaces a chain of shifts and masks; the others take the
// AVX2 set's kernels.
#include "view/blit_kernels.h"

#if defined(QOB_X86_KERNELS)

#include <algorithm>
#include <cstring>

namespace qob::view::blit {
namespace {

// The colour indices of the turned reduced views' blocks of one band and
// pass of 32 columns (two vectors at Half), by column.
alignas(32) Bytes32 turnedColumnsGfni[2][32];

// The turned reduced views' tile rows of one band, by output row and plane.
alignas(32) uint8_t turnedBandGfni[128][platform::kPlaneCount][kBytesPerLine];
const uint8_t kZeroRowGfni[kBytesPerLine] = {};

// The page bytes of the full-size turned view's pass of 32 columns, by
// chunk of 32 bytes and column.
alignas(32) Bytes32 turnedFull32[(kMaxDrawHeight / 8 + 31) / 32][32];

// The affine step's result for four byte columns (one 64-bit quarter each,
// byte j for output row j of eight) sorted into the eight rows' four bytes:
// rows 0-3 in the low lane of `first`, rows 4-7 in that of `second`.
QOB_AVX2_GFNI inline void RowsOfColumns(Bytes32 x, __m128i& first, __m128i& second) {
  // Byte 2j (2j + 1) of each lane: row j of the lane's first (second) column.
  const Bytes32 byRow = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 0, 8,
                                         1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
  const Bytes32 pairs = _mm256_shuffle_epi8(x, byRow);
  const Bytes32 swapped = _mm256_permute2x128_si256(pairs, pairs, 0x01);
  first = _mm256_castsi256_si128(_mm256_unpacklo_epi16(pairs, swapped));
  second = _mm256_castsi256_si128(_mm256_unpackhi_epi16(pairs, swapped));
}

}  // namespace

// Half and Quarter, turned, with the affine step: as DrawReducedTurnedAvx2,
// with the columns in order in the transposed vectors; one affine step turns
// each 64-bit quarter (eight columns' indices of two output rows) into the
// rows' eight plane bytes, and two byte moves sort the four quarters' bytes
// into four bytes of each plane row.
template <int kFactor, bool kLeft>
QOB_AVX2_GFNI void DrawReducedTurnedGfni(int sx, int sy, int dx, int dy, int w, int h, int W,
                                         int H) {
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
  // Byte j of the affine step's quarter takes bit j of the Quarter index
  // (planes 0-3 of the low nibble's row, then of the high nibble's); at
  // Half, colour index 2n, the count's bits 0-2 go to planes 1-3 and
  // plane 0 stays clear.
  const Bytes32 select =
      _mm256_set1_epi64x(kFactor == 4 ? 0x8040201008040201ll : 0x4020100004020100ll);
  // The four planes' bytes of a row from the low dwords of x, plane 0 first.
  auto storeRow = [&](int row, int column, __m128i x) QOB_AVX2_GFNI {
    for (int p = 0; p < platform::kPlaneCount; ++p, x = _mm_srli_si128(x, 4)) {
      if (kFactor == 4 || p > 0) _mm_storeu_si32(turnedBandGfni[row][p] + column, x);
    }
  };
  for (int band = 0; band * kBandRows < h; ++band) {
    // The band's first page byte: turned left its loads end there.
    const int at = kLeft ? (W - kFactor * sy) / 8 - kBandBytes * band - 32
                         : kFactor * sy / 8 + kBandBytes * band;
    const int next = kLeft ? at - 32 : at + 32;  // the second load at Quarter
    for (int c0 = 0; c0 < columns; c0 += 32) {
      GatherPassBlocks<kFactor, kLeft, kBandBytes, 32>(
          rows, rowBytes, sx, c0, std::min(32, columns - c0), H,
          [&](int i, const uint8_t* const* block) QOB_AVX2_GFNI {
            if (block == nullptr) {
              for (int v = 0; v < 2; ++v) turnedColumnsGfni[v][i] = _mm256_setzero_si256();
            } else if constexpr (kFactor == 4) {
              PrefetchNextBlock<4>(block, at, (kLeft ? 4 : -4) * 4 * rowBytes);
              turnedColumnsGfni[0][i] = QuarterIndices32(block, at);
              turnedColumnsGfni[1][i] = QuarterIndices32(block, next);
            } else {
              PrefetchNextBlock<2>(block, at, (kLeft ? 4 : -4) * 2 * rowBytes);
              HalfCounts32(block, at, turnedColumnsGfni[0][i], turnedColumnsGfni[1][i]);
            }
          });
      const int column = c0 / 8;
      for (int v = 0; v < 2; ++v) TransposeBytes32x32(turnedColumnsGfni[v]);
      for (int m = 0; m < 32; ++m) {
        // The page byte's place in the band: turned left the loads run
        // backwards and each byte's pixels from the least significant.
        const int u = kLeft ? 31 - m : m;
        for (int v = 0; v < 2; ++v) {
          __m128i low, high;
          RowsOfColumns(_mm256_gf2p8affine_epi64_epi8(select, turnedColumnsGfni[v][m], 0), low,
                        high);
          if constexpr (kFactor == 4) {
            // Turned right the high nibble's row comes first.
            const int place = 32 * v + u;
            storeRow(kLeft ? 2 * place + 1 : 2 * place, column, high);
            storeRow(kLeft ? 2 * place : 2 * place + 1, column, low);
          } else {
            // Pixels first to fourth of the page byte (turned left fourth to
            // first): even high, odd high, even low, odd low.
            const int r0 = 4 * u;
            storeRow(kLeft ? r0 + 3 - v : r0 + v, column, high);
            storeRow(kLeft ? r0 + 1 - v : r0 + 2 + v, column, low);
          }
        }
      }
    }
    const int first = band * kBandRows, last = std::min(h, first + kBandRows);
    for (int j = first; j < last; ++j) {
      const auto& tiles = turnedBandGfni[j - first];
      const uint8_t* const planes[platform::kPlaneCount] = {kFactor == 2 ? kZeroRowGfni : tiles[0],
                                                            tiles[1], tiles[2], tiles[3]};
      grcg.TileWritePlanes(vram, uint32_t((dy + j) * kBytesPerLine + dx / 8), planes, columns / 8,
                           CopyRow32());
    }
  }
}

// Quarter, upright and upside down, with the GFNI affine step, 64 page bytes
// of each block row a step: each 32 give 64 pixels' colour indices, one per
// byte in page order, which become eight pixels' plane bytes per 64-bit
// quarter (upside down, a second step reverses each byte's bits); two byte
// moves sort them into each plane's eight VRAM bytes, and the two halves'
// are put together into sixteen.
template <bool kMirrored>
QOB_AVX2_GFNI void DrawQuarterStraightGfni(int sx, int sy, int dx, int dy, int w, int h, int W,
                                           int H) {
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
  // The set bits of each nibble, and eight times as many.
  const Bytes32 counts = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1,
                                          2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  const Bytes32 eightfold = _mm256_slli_epi16(counts, 3);
  // Byte p (4 + p) of each quarter takes bit p of the indices of the first
  // (second) unpacking.
  const Bytes32 selectFirst = _mm256_set1_epi64x(0x0000000008040201ll);
  const Bytes32 selectSecond = _mm256_set1_epi64x(0x0804020100000000ll);
  const Bytes32 reverseBits = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
  // Quarter 0 of a lane holds page groups 0 and 2 of the lane, quarter 1
  // groups 1 and 3: dword p of the lane becomes plane p's four bytes, in
  // page order or (upside down) the opposite order.
  const Bytes32 byPlane =
      kMirrored ? _mm256_setr_epi8(12, 4, 8, 0, 13, 5, 9, 1, 14, 6, 10, 2, 15, 7, 11, 3, 12, 4, 8,
                                   0, 13, 5, 9, 1, 14, 6, 10, 2, 15, 7, 11, 3)
                : _mm256_setr_epi8(0, 8, 4, 12, 1, 9, 5, 13, 2, 10, 6, 14, 3, 11, 7, 15, 0, 8, 4,
                                   12, 1, 9, 5, 13, 2, 10, 6, 14, 3, 11, 7, 15);
  const Bytes32 quarters = kMirrored ? _mm256_setr_epi32(4, 0, 5, 1, 6, 2, 7, 3)
                                     : _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const int start = kMirrored ? (W - 4 * sx) / 8 - 1 - 31 : 4 * sx / 8;
  const int advance = kMirrored ? -32 : 32;
  for (int v = 0; v < h; ++v) {
    PlaneRows& tiles = staged[v & 1];
    const int top = kMirrored ? H - 4 * (sy + v + 1) : 4 * (sy + v);
    const uint8_t* block[4];
    block[0] = rows.Row(top);
    for (int r = 1; r < 4; ++r) block[r] = block[0] + r * (W / 8);
    // A step loads 64 bytes of each row, 32 at a time.
    if (W / 8 < 64) {
      for (int r = 0; r < 4; ++r) block[r] = narrowRows.Copy(r, block[r], W / 8);
    }
    const ptrdiff_t rowBytes = block[1] - block[0];
    // The plane bytes of 32 page bytes of each block row from `at` (upside
    // down ending there): lane 0 of the result holds planes 0 and 1, lane 1
    // planes 2 and 3, eight VRAM bytes each.
    auto planeBytes = [&](const uint8_t* at) QOB_AVX2_GFNI {
      Bytes32 highs = _mm256_setzero_si256(), lows = _mm256_setzero_si256();
      for (int r = 0; r < 4; ++r) {
        const Bytes32 x = Load32(at + r * rowBytes);
        lows = _mm256_add_epi8(lows, _mm256_shuffle_epi8(counts, _mm256_and_si256(x, low)));
        highs = _mm256_add_epi8(
            highs, _mm256_shuffle_epi8(eightfold, _mm256_and_si256(_mm256_srli_epi16(x, 4), low)));
      }
      // Colour index n div 2 of each nibble's block: the high nibbles'
      // sums are eight times their counts.
      const Bytes32 high = _mm256_and_si256(_mm256_srli_epi16(highs, 4), low);
      lows = _mm256_and_si256(_mm256_srli_epi16(lows, 1), low);
      // Lane 0 of the low unpacking holds page pixels 0-15, of the high one
      // pixels 16-31; lane 1 the next 32.
      Bytes32 planes = _mm256_or_si256(
          _mm256_gf2p8affine_epi64_epi8(selectFirst, _mm256_unpacklo_epi8(high, lows), 0),
          _mm256_gf2p8affine_epi64_epi8(selectSecond, _mm256_unpackhi_epi8(high, lows), 0));
      if constexpr (kMirrored) planes = _mm256_gf2p8affine_epi64_epi8(planes, reverseBits, 0);
      return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(planes, byPlane), quarters);
    };
    for (int k = 0, at = start; k < bytes; k += 16, at += 2 * advance) {
      // Sixteen VRAM bytes of each plane: the first eight from the first
      // 32 page bytes read, the next from the 32 after them.
      const Bytes32 first = planeBytes(block[0] + at), second = planeBytes(block[0] + at + advance);
      const Bytes32 even = _mm256_unpacklo_epi64(first, second);
      const Bytes32 odd = _mm256_unpackhi_epi64(first, second);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(tiles.bytes[0] + k),
                       _mm256_castsi256_si128(even));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(tiles.bytes[1] + k), _mm256_castsi256_si128(odd));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(tiles.bytes[2] + k),
                       _mm256_extracti128_si256(even, 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(tiles.bytes[3] + k),
                       _mm256_extracti128_si256(odd, 1));
    }
    if (v > 0) {
      grcg.TileWritePlanes(vram, uint32_t((dy + v - 1) * kBytesPerLine + dx / 8),
                           staged[(v - 1) & 1].planes, bytes, CopyRow32());
    }
  }
  grcg.TileWritePlanes(vram, uint32_t((dy + h - 1) * kBytesPerLine + dx / 8),
                       staged[(h - 1) & 1].planes, bytes, CopyRow32());
}

// Full size, turned, with the affine step: as DrawFullTurnedAvx2, with the
// columns in order in the transposed vectors; one affine step turns each
// 64-bit quarter (eight columns' bytes) into the VRAM bytes of eight output
// rows, and two byte moves sort them into each row's four bytes.
template <bool kLeft>
QOB_AVX2_GFNI void DrawFullTurnedGfni(int sx, int sy, int dx, int dy, int w, int h, int W, int H) {
  const int rowBytes = W / 8;
  StoreRows rows(rowBytes);
  uint8_t* plane = platform::MachineVram().Plane(3);
  const int groups = h / 8;  // output rows in eights = page bytes per row
  const int chunks = (groups + 31) / 32;
  // Turned left a chunk's load ends at its first byte, bpr - 1 - sy/8 - 32q.
  const int start = kLeft ? rowBytes - 1 - sy / 8 - 31 : sy / 8;
  const int step = kLeft ? -32 : 32;
  // Byte j of the step's quarter takes bit 7 - j of each column's byte
  // turned right (the leftmost pixel first), bit j turned left.
  const Bytes32 select = _mm256_set1_epi64x(kLeft ? static_cast<long long>(0x8040201008040201ull)
                                                  : 0x0102040810204080ll);
  for (int c0 = 0; c0 < w; c0 += 32) {
    const int columns = std::min(32, w - c0);
    GatherPassBlocks<1, kLeft, 32, 32>(
        rows, rowBytes, sx, c0, columns, H, [&](int i, const uint8_t* const* in) QOB_AVX2_GFNI {
          if (in != nullptr) PrefetchNextBlock<1>(in, start, (kLeft ? 4 : -4) * rowBytes);
          for (int q = 0, position = start; q < chunks; ++q, position += step) {
            turnedFull32[q][i] = in == nullptr ? _mm256_setzero_si256() : Load32(in[0] + position);
          }
        });
    uint8_t* out = plane + dy * kBytesPerLine + (dx + c0) / 8;
    const size_t bytes = size_t(columns / 8);
    for (int q = 0; q < chunks; ++q) {
      TransposeBytes32x32(turnedFull32[q]);
      for (int m = 0; m < 32; ++m) {
        // Byte m of the load: turned right the m-th byte read, turned left
        // the (31 - m)-th.
        const int group = 32 * q + (kLeft ? 31 - m : m);
        if (group >= groups) continue;
        __m128i first, second;
        RowsOfColumns(_mm256_gf2p8affine_epi64_epi8(select, turnedFull32[q][m], 0), first, second);
        uint8_t* at = out + 8 * group * kBytesPerLine;
        if (bytes == 4) {
          for (const __m128i four : {first, second}) {
            _mm_storeu_si32(at, four);
            _mm_storeu_si32(at + kBytesPerLine, _mm_srli_si128(four, 4));
            _mm_storeu_si32(at + 2 * kBytesPerLine, _mm_srli_si128(four, 8));
            _mm_storeu_si32(at + 3 * kBytesPerLine, _mm_srli_si128(four, 12));
            at += 4 * kBytesPerLine;
          }
        } else {
          alignas(16) uint32_t eight[8];
          _mm_store_si128(reinterpret_cast<__m128i*>(eight), first);
          _mm_store_si128(reinterpret_cast<__m128i*>(eight + 4), second);
          for (int t = 0; t < 8; ++t, at += kBytesPerLine) std::memcpy(at, &eight[t], bytes);
        }
      }
    }
  }
}

template void DrawFullTurnedGfni<true>(int, int, int, int, int, int, int, int);
template void DrawFullTurnedGfni<false>(int, int, int, int, int, int, int, int);
template void DrawReducedTurnedGfni<2, true>(int, int, int, int, int, int, int, int);
template void DrawReducedTurnedGfni<2, false>(int, int, int, int, int, int, int, int);
template void DrawReducedTurnedGfni<4, true>(int, int, int, int, int, int, int, int);
template void DrawReducedTurnedGfni<4, false>(int, int, int, int, int, int, int, int);
template void DrawQuarterStraightGfni<false>(int, int, int, int, int, int, int, int);
template void DrawQuarterStraightGfni<true>(int, int, int, int, int, int, int, int);

}  // namespace qob::view::blit

#endif  // QOB_X86_KERNELS
