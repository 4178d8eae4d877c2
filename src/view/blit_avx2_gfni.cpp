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

// The matrix of an affine step that moves bit source(i) of each byte to bit
// i (none where source(i) is negative).
template <class Source>
constexpr uint64_t AffineBitMoves(Source source) {
  uint64_t matrix = 0;
  for (int i = 0; i < 8; ++i) {
    if (source(i) >= 0) matrix |= uint64_t(1u << source(i)) << (8 * (7 - i));
  }
  return matrix;
}
// Each byte's high nibble as its low one, the high nibble cleared.
constexpr uint64_t kHighNibbleDown = AffineBitMoves([](int i) { return i < 4 ? i + 4 : -1; });

// The constant operands of the steps of QuarterPlaneBytesGfni.
struct QuarterStraightSteps {
  Bytes32 low = Splat32(0x0F);
  Bytes32 eightfold = EightfoldNibbleCounts32();
  Bytes32 highNibble = _mm256_set1_epi64x(static_cast<long long>(kHighNibbleDown));
  // Byte p (4 + p) of each quarter takes bit 4 + p, the colour index's bit
  // p, of the sums of the first (second) unpacking.
  Bytes32 selectFirst = _mm256_set1_epi64x(0x0000000080402010ll);
  Bytes32 selectSecond = _mm256_set1_epi64x(static_cast<long long>(0x8040201000000000ull));
  Bytes32 reverseBits = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
  // Quarter 0 of a lane holds page groups 0 and 2 of the lane, quarter 1
  // groups 1 and 3: dword p of the lane becomes plane p's four bytes, in
  // page order or (upside down) the opposite order, and the lanes' dwords
  // are put together.
  Bytes32 byPlane;
  Bytes32 quarters;
  QOB_AVX2_GFNI explicit QuarterStraightSteps(bool mirrored)
      : byPlane(mirrored ? _mm256_setr_epi8(12, 4, 8, 0, 13, 5, 9, 1, 14, 6, 10, 2, 15, 7, 11, 3,
                                            12, 4, 8, 0, 13, 5, 9, 1, 14, 6, 10, 2, 15, 7, 11, 3)
                         : _mm256_setr_epi8(0, 8, 4, 12, 1, 9, 5, 13, 2, 10, 6, 14, 3, 11, 7, 15, 0,
                                            8, 4, 12, 1, 9, 5, 13, 2, 10, 6, 14, 3, 11, 7, 15)),
        quarters(mirrored ? _mm256_setr_epi32(4, 0, 5, 1, 6, 2, 7, 3)
                          : _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)) {}
};

// The Quarter sums of 64 pixels from 32 page bytes of each of a block's
// four rows at `at`: each row's nibbles counted by table look-up, eight
// times over, the high nibbles moved down by an affine step, so that a
// pixel's sum (8n, at most 128) holds its colour index n div 2 in bits 4-7;
// `highs` of each page byte's high nibble, `lows` of its low one.
[[gnu::always_inline]] QOB_AVX2_GFNI inline void QuarterSumsGfni(const QuarterStraightSteps& steps,
                                                                 const uint8_t* at,
                                                                 ptrdiff_t rowBytes, Bytes32& highs,
                                                                 Bytes32& lows) {
  auto low = [&](Bytes32 x) QOB_AVX2_GFNI {
    return _mm256_shuffle_epi8(steps.eightfold, _mm256_and_si256(x, steps.low));
  };
  auto high = [&](Bytes32 x) QOB_AVX2_GFNI {
    return _mm256_shuffle_epi8(steps.eightfold,
                               _mm256_gf2p8affine_epi64_epi8(x, steps.highNibble, 0));
  };
  const Bytes32 r0 = Load32(at), r1 = Load32(at + rowBytes);
  const Bytes32 r2 = Load32(at + 2 * rowBytes), r3 = Load32(at + 3 * rowBytes);
  lows = _mm256_add_epi8(_mm256_add_epi8(low(r0), low(r1)), _mm256_add_epi8(low(r2), low(r3)));
  highs = _mm256_add_epi8(_mm256_add_epi8(high(r0), high(r1)), _mm256_add_epi8(high(r2), high(r3)));
}

// Eight VRAM bytes of each plane, plane p's in quarter p, from 32 page bytes
// of each of a Quarter block's four rows at `at`: 64 pixels read rightwards
// from `at` or (mirrored) leftwards to its last byte. One affine step per
// unpacking of the sums turns each 64-bit quarter (eight pixels' sums, in
// display order) into the pixels' four plane bytes (mirrored a second step
// reverses each byte's bits), and two byte moves sort them by plane.
template <bool kMirrored>
[[gnu::always_inline]] QOB_AVX2_GFNI inline Bytes32 QuarterPlaneBytesGfni(
    const QuarterStraightSteps& steps, const uint8_t* at, ptrdiff_t rowBytes) {
  Bytes32 high, low;
  QuarterSumsGfni(steps, at, rowBytes, high, low);
  // Lane 0 of the low unpacking holds page pixels 0-15, of the high one
  // pixels 16-31; lane 1 the next 32.
  Bytes32 bits = _mm256_or_si256(
      _mm256_gf2p8affine_epi64_epi8(steps.selectFirst, _mm256_unpacklo_epi8(high, low), 0),
      _mm256_gf2p8affine_epi64_epi8(steps.selectSecond, _mm256_unpackhi_epi8(high, low), 0));
  if constexpr (kMirrored) bits = _mm256_gf2p8affine_epi64_epi8(bits, steps.reverseBits, 0);
  return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(bits, steps.byPlane), steps.quarters);
}

// The colour indices of 64 output rows of a turned Quarter column, two to a
// byte (the first row's in bits 0-3), from 32 page bytes of each of its
// block's rows at `at`: turned right a page byte's high nibble gives the
// first row, turned left (the bytes read leftwards) its low nibble.
template <bool kLeft>
[[gnu::always_inline]] QOB_AVX2_GFNI inline Bytes32 TurnedQuarterIndicesGfni(
    const QuarterStraightSteps& steps, const uint8_t* at, ptrdiff_t rowBytes) {
  Bytes32 highs, lows;
  QuarterSumsGfni(steps, at, rowBytes, highs, lows);
  const Bytes32 first = kLeft ? lows : highs, second = kLeft ? highs : lows;
  return _mm256_or_si256(_mm256_gf2p8affine_epi64_epi8(first, steps.highNibble, 0),
                         _mm256_andnot_si256(steps.low, second));
}

}  // namespace

// Quarter, turned, with the affine steps: as DrawQuarterTurnedAvx2, one
// affine step turning each 64-bit quarter of eight columns' bytes into
// their eight band bytes.
template <bool kLeft>
QOB_AVX2_GFNI void DrawQuarterTurnedGfni(int sx, int sy, int dx, int dy, int w, int h, int W,
                                         int H) {
  const int byteColumns = w / 8;
  const int rowBytes = W / 8;
  // A band's loads of a row span 64 bytes, and reach as far before or past
  // the region: for rows of at least 64 bytes that stays inside the store
  // page's window.
  if (byteColumns < 16 || rowBytes < TurnedQuarterBand::kPageBytes) {
    return DrawReducedTurnedGfni<4, kLeft>(sx, sy, dx, dy, w, h, W, H);
  }
  StoreRows rows(rowBytes);
  TileWriteMode tileWrite;
  const DirectTilePlanes planes;
  const QuarterStraightSteps steps(false);
  // Byte k of each quarter takes bit k of each column's byte, column i's
  // into bit 7 - i.
  const Bytes32 select = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
  alignas(32) Bytes32 groups[2][8][4];  // [load][vector][group of the pass]
  for (int band = 0; band * TurnedQuarterBand::kRows < h; ++band) {
    // The band's two loads of each block row: turned left a load ends at
    // the first page byte it reads.
    const int at = kLeft ? (W - 4 * sy) / 8 - TurnedQuarterBand::kPageBytes * band - 32
                         : 4 * sy / 8 + TurnedQuarterBand::kPageBytes * band;
    const int loads[2] = {at, kLeft ? at - 32 : at + 32};
    const int lowest = std::min(loads[0], loads[1]);
    for (int c0 = 0; c0 < w; c0 += 32) {
      for (int g = 0; g < 4; ++g) {
        if (c0 + 8 * g >= w) {
          for (auto& load : groups) {
            for (auto& vector : load) vector[g] = _mm256_setzero_si256();
          }
          continue;
        }
        Bytes32 x[2][8];
        for (int i = 0; i < 8; ++i) {
          const int c = c0 + 8 * g + i;
          const uint8_t* row = rows.Row(kLeft ? 4 * (sx + c) : H - 4 * (sx + c + 1));
          // The next column's block is four rows on (turned left) or back:
          // both cache lines of each row's 64 bytes.
          const uint8_t* next = row + lowest + (kLeft ? 4 : -4) * rowBytes;
          for (int r = 0; r < 4; ++r) {
            _mm_prefetch(reinterpret_cast<const char*>(next + r * rowBytes), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(next + r * rowBytes + 63), _MM_HINT_T0);
          }
          x[0][i] = TurnedQuarterIndicesGfni<kLeft>(steps, row + loads[0], rowBytes);
          x[1][i] = TurnedQuarterIndicesGfni<kLeft>(steps, row + loads[1], rowBytes);
        }
        for (int l = 0; l < 2; ++l) {
          TransposeColumnBytes32(x[l]);
          for (int t = 0; t < 8; ++t) {
            groups[l][t][g] = _mm256_gf2p8affine_epi64_epi8(select, x[l][t], 0);
          }
        }
      }
      // Each page byte's four groups together into the band: vector t of
      // load l holds the load's bytes 2t, 2t + 1, 2t + 16 and 2t + 17.
      for (int l = 0; l < 2; ++l) {
        for (int t = 0; t < 8; ++t) {
          Bytes32 pageBytes[4];
          GroupsOfPageBytes32(groups[l][t], pageBytes);
          const int m[4] = {2 * t, 2 * t + 1, 2 * t + 16, 2 * t + 17};
          for (int b = 0; b < 4; ++b) {
            // Turned left the load's bytes run backwards.
            const int u = 32 * l + (kLeft ? 31 - m[b] : m[b]);
            _mm256_store_si256(reinterpret_cast<Bytes32*>(turnedQuarterBand.columns[u][c0 / 8]),
                               pageBytes[b]);
          }
        }
      }
    }
    const int first = band * TurnedQuarterBand::kRows;
    WriteTurnedQuarterBand(planes, dx, dy + first, std::min(h - first, TurnedQuarterBand::kRows),
                           byteColumns);
  }
  planes.Finish(uint32_t((dy + h - 1) * kBytesPerLine + dx / 8 + byteColumns - 1));
}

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

// Quarter, upright and upside down, with the affine steps, sixteen VRAM bytes
// of every plane a step, stored straight into the planes. Each 32 page bytes
// of the block's four rows give 64 pixels (QuarterPlaneBytesGfni). The last
// step of a row ends at its last byte, overlapping the one before, so that no
// load reaches past the region (narrower regions take the AVX2 kernel).
template <bool kMirrored>
QOB_AVX2_GFNI void DrawQuarterStraightGfni(int sx, int sy, int dx, int dy, int w, int h, int W,
                                           int H) {
  constexpr int kStepBytes = 16;  // VRAM bytes of each plane a step
  const int bytes = w / 8;
  if (bytes < kStepBytes) return DrawQuarterStraightAvx2<kMirrored>(sx, sy, dx, dy, w, h, W, H);
  const int rowBytes = W / 8;
  StoreRows rows(rowBytes);
  TileWriteMode tileWrite;
  const DirectTilePlanes planes;
  uint8_t* const plane[platform::kPlaneCount] = {planes.Plane(0), planes.Plane(1), planes.Plane(2),
                                                 planes.Plane(3)};
  const QuarterStraightSteps steps(kMirrored);
  // The page bytes of output byte k's 32 pixels: upright a load starts at
  // the byte of their first, upside down it ends there.
  const int first = kMirrored ? (W - 4 * sx) / 8 - 32 : 4 * sx / 8;
  const int advance = kMirrored ? -32 : 32;
  for (int v = 0; v < h; ++v) {
    // The block's top row; a block never straddles two store pages.
    const uint8_t* block = rows.Row(kMirrored ? H - 4 * (sy + v + 1) : 4 * (sy + v));
    const ptrdiff_t out = (dy + v) * kBytesPerLine + dx / 8;
    // Output bytes k to k + 15 from the page bytes at `at`.
    auto step = [&](ptrdiff_t k, const uint8_t* at) QOB_AVX2_GFNI {
      const Bytes32 firstHalf = QuarterPlaneBytesGfni<kMirrored>(steps, at, rowBytes);
      const Bytes32 secondHalf = QuarterPlaneBytesGfni<kMirrored>(steps, at + advance, rowBytes);
      const Bytes32 even = _mm256_unpacklo_epi64(firstHalf, secondHalf);  // planes 0 and 2
      const Bytes32 odd = _mm256_unpackhi_epi64(firstHalf, secondHalf);   // planes 1 and 3
      _mm_storeu_si128(reinterpret_cast<__m128i*>(plane[0] + out + k),
                       _mm256_castsi256_si128(even));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(plane[1] + out + k), _mm256_castsi256_si128(odd));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(plane[2] + out + k),
                       _mm256_extracti128_si256(even, 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(plane[3] + out + k),
                       _mm256_extracti128_si256(odd, 1));
    };
    const uint8_t* at = block + first;
    for (int k = 0; k < bytes - kStepBytes; k += kStepBytes, at += 2 * advance) step(k, at);
    const int last = bytes - kStepBytes;
    step(last, block + first + (kMirrored ? -4 * last : 4 * last));
  }
  planes.Finish(uint32_t((dy + h - 1) * kBytesPerLine + dx / 8 + bytes - 1));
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
template void DrawQuarterTurnedGfni<true>(int, int, int, int, int, int, int, int);
template void DrawQuarterTurnedGfni<false>(int, int, int, int, int, int, int, int);

}  // namespace qob::view::blit

#endif  // QOB_X86_KERNELS
