// The AVX2 kernel set: the members that gain from 32-byte vectors; the
// others take the baseline set's kernels.
#include "view/blit_kernels.h"

#if defined(QOB_X86_KERNELS)

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace qob::view::blit {
namespace {

inline void StoreMask32(uint8_t* p, uint32_t mask) {
  std::memcpy(p, &mask, sizeof mask);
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

// The constant operands of QuarterSums32.
struct QuarterSumSteps {
  Bytes32 low;
  Bytes32 high;
  Bytes32 eightfold;
  Bytes32 sixteenth;
  QOB_AVX2 QuarterSumSteps()
      : low(Splat32(0x0F)),
        high(Splat32(0xF0)),
        eightfold(EightfoldNibbleCounts32()),
        sixteenth(_mm256_set1_epi16(0x1000)) {}
};

// The Quarter sums of 64 pixels from 32 page bytes of each of a block's
// four rows at `at`: each row's nibbles counted by table look-up, eight
// times over, so that a pixel's sum (8n, at most 128) holds its colour index
// n div 2 in bits 4-7; `highs` of each page byte's high nibble, `lows` of
// its low one.
[[gnu::always_inline]] QOB_AVX2 inline void QuarterSums32(const QuarterSumSteps& steps,
                                                          const uint8_t* at, ptrdiff_t rowBytes,
                                                          Bytes32& highs, Bytes32& lows) {
  auto low = [&](Bytes32 x) QOB_AVX2 {
    return _mm256_shuffle_epi8(steps.eightfold, _mm256_and_si256(x, steps.low));
  };
  auto high = [&](Bytes32 x) QOB_AVX2 {
    return _mm256_shuffle_epi8(steps.eightfold,
                               _mm256_and_si256(_mm256_mulhi_epu16(x, steps.sixteenth), steps.low));
  };
  const Bytes32 r0 = Load32(at), r1 = Load32(at + rowBytes);
  const Bytes32 r2 = Load32(at + 2 * rowBytes), r3 = Load32(at + 3 * rowBytes);
  lows = _mm256_add_epi8(_mm256_add_epi8(low(r0), low(r1)), _mm256_add_epi8(low(r2), low(r3)));
  highs = _mm256_add_epi8(_mm256_add_epi8(high(r0), high(r1)), _mm256_add_epi8(high(r2), high(r3)));
}

// The colour indices of 64 output rows of a turned Quarter column, two to a
// byte (the first row's in bits 0-3), from 32 page bytes of each of its
// block's rows at `at`: turned right a page byte's high nibble gives the
// first row, turned left (the bytes read leftwards) its low nibble.
template <bool kLeft>
[[gnu::always_inline]] QOB_AVX2 inline Bytes32 TurnedQuarterIndices32(const QuarterSumSteps& steps,
                                                                      const uint8_t* at,
                                                                      ptrdiff_t rowBytes) {
  Bytes32 highs, lows;
  QuarterSums32(steps, at, rowBytes, highs, lows);
  const Bytes32 first = kLeft ? lows : highs, second = kLeft ? highs : lows;
  return _mm256_or_si256(_mm256_and_si256(_mm256_mulhi_epu16(first, steps.sixteenth), steps.low),
                         _mm256_and_si256(second, steps.high));
}

// One round of TransposeBitsAcross: the bits of vectors r and r + kShift
// (r without bit kShift) exchanged where the bit's place has bit kShift and
// the vector's index not, or the other way round.
template <int kShift>
[[gnu::always_inline]] QOB_AVX2 inline void SwapBitBlocks(Bytes32* z, Bytes32 mask) {
  for (int r = 0; r < 8; ++r) {
    if ((r & kShift) != 0) continue;
    const Bytes32 t =
        _mm256_and_si256(_mm256_xor_si256(_mm256_srli_epi16(z[r], kShift), z[r + kShift]), mask);
    z[r + kShift] = _mm256_xor_si256(z[r + kShift], t);
    z[r] = _mm256_xor_si256(z[r], _mm256_slli_epi16(t, kShift));
  }
}

// Eight vectors of 32 bytes, each byte position m an 8 x 8 bit matrix whose
// row r is byte m of z[r], transposed across the vectors: afterwards bit r of
// byte m of z[k] is what bit k of byte m of z[r] was. The masks keep every
// bit inside its byte, so 16-bit shifts serve. Three rounds of six steps on
// the eight vectors cost less than bringing each byte position's bytes
// together first and transposing each 64-bit quarter in place.
[[gnu::always_inline]] QOB_AVX2 inline void TransposeBitsAcross(Bytes32* z) {
  SwapBitBlocks<1>(z, Splat32(0x55));
  SwapBitBlocks<2>(z, Splat32(0x33));
  SwapBitBlocks<4>(z, Splat32(0x0F));
}

}  // namespace

// Quarter, upright and upside down, eight VRAM bytes of each plane a step
// from 32 page bytes of each block row (QuarterSums32), stored straight into
// the planes: the sums of the high and low nibbles unpacked into one pixel a
// byte in display order, whose top bits, shifted three times, are the four
// planes' VRAM bytes. The last step of a row ends at its last byte,
// overlapping the one before, so that no load reaches past the region
// (narrower regions take the baseline kernel).
template <bool kMirrored>
QOB_AVX2 void DrawQuarterStraightAvx2(int sx, int sy, int dx, int dy, int w, int h, int W, int H) {
  constexpr int kStepBytes = 8;  // VRAM bytes of each plane a step
  const int bytes = w / 8;
  if (bytes < kStepBytes)
    return DrawReducedStraightVector<4, kMirrored>(sx, sy, dx, dy, w, h, W, H);
  const int rowBytes = W / 8;
  StoreRows rows(rowBytes);
  TileWriteMode tileWrite;
  const DirectTilePlanes planes;
  const QuarterSumSteps steps;
  // (low, high) interleaved holds each pixel pair reversed; reversing the
  // pairs of each eight bytes gives pixel 7 - j in byte j.
  const Bytes32 reversePairs =
      _mm256_setr_epi8(6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1,
                       14, 15, 12, 13, 10, 11, 8, 9);
  // The page bytes of output byte k's 32 pixels: upright a load starts at
  // the byte of their first, upside down it ends there.
  const int first = kMirrored ? (W - 4 * sx) / 8 - 32 : 4 * sx / 8;
  // The plane bytes of 32 pixels whose colour indices are bits 4-7 of x's
  // bytes (in the order the masks want), four to each plane at `out`.
  auto storePlanes = [&](uint8_t* out, Bytes32 x) QOB_AVX2 {
    for (int p = platform::kPlaneCount - 1; p >= 0; --p, x = _mm256_add_epi8(x, x)) {
      const uint32_t mask = uint32_t(_mm256_movemask_epi8(x));
      StoreMask32(out + (planes.Plane(p) - planes.Plane(0)),
                  kMirrored ? __builtin_bswap32(mask) : mask);
    }
  };
  for (int v = 0; v < h; ++v) {
    // The block's top row; a block never straddles two store pages.
    const uint8_t* block = rows.Row(kMirrored ? H - 4 * (sy + v + 1) : 4 * (sy + v));
    uint8_t* const out = planes.Plane(0) + (dy + v) * kBytesPerLine + dx / 8;
    // Output bytes k to k + 7 from the page bytes at `at`.
    auto step = [&](int k, const uint8_t* at) QOB_AVX2 {
      Bytes32 highs, lows;
      QuarterSums32(steps, at, rowBytes, highs, lows);
      // Quarters 0, 2, 1, 3: the unpackings' lane 0 takes page bytes 0-7
      // and 16-23, lane 1 bytes 8-15 and 24-31, so that each unpacking holds
      // 32 pixels in order.
      highs = _mm256_permute4x64_epi64(highs, 0xD8);
      lows = _mm256_permute4x64_epi64(lows, 0xD8);
      if constexpr (kMirrored) {
        // The unpackings hold pixels 63 down to 0: each mask's bytes in the
        // opposite order, the second unpacking's first.
        storePlanes(out + k, _mm256_unpackhi_epi8(highs, lows));
        storePlanes(out + k + 4, _mm256_unpacklo_epi8(highs, lows));
      } else {
        storePlanes(out + k, _mm256_shuffle_epi8(_mm256_unpacklo_epi8(lows, highs), reversePairs));
        storePlanes(out + k + 4,
                    _mm256_shuffle_epi8(_mm256_unpackhi_epi8(lows, highs), reversePairs));
      }
    };
    const uint8_t* at = block + first;
    const ptrdiff_t advance = kMirrored ? -4 * kStepBytes : 4 * kStepBytes;
    for (int k = 0; k < bytes - kStepBytes; k += kStepBytes, at += advance) step(k, at);
    const int last = bytes - kStepBytes;
    step(last, block + first + (kMirrored ? -4 * last : 4 * last));
  }
  planes.Finish(uint32_t((dy + h - 1) * kBytesPerLine + dx / 8 + bytes - 1));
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

void WriteTurnedQuarterBand(const DirectTilePlanes& planes, int dx, int dy, int rows,
                            int byteColumns) {
  constexpr int kStepColumns = 16;  // byte columns a step
  for (int u = 0; u < rows / 2; ++u) {
    const uint8_t* band = turnedQuarterBand.columns[u][0];
    const ptrdiff_t out = (dy + 2 * u) * kBytesPerLine + dx / 8;
    // Sixteen byte columns from `column` on: band byte k of every column is
    // plane k % 4 of row k / 4 of the page byte's two.
    auto step = [&](int column) QOB_AVX2 {
      const uint8_t* at = band + 8 * column;
      const Bytes32 y0 = Load32(at), y1 = Load32(at + 32), y2 = Load32(at + 64),
                    y3 = Load32(at + 96);
      // Columns 0 and 4 (lane 1: 2 and 6) interleaved, and 1 and 5 (3 and
      // 7); then bytes k of columns 0, 1, 4, 5 (lane 1: 2, 3, 6, 7) in a
      // dword, k = 0-3 in `low`, 4-7 in `high`; the same for columns 8-15.
      const Bytes32 a0 = _mm256_unpacklo_epi8(y0, y1), a1 = _mm256_unpackhi_epi8(y0, y1);
      const Bytes32 c0 = _mm256_unpacklo_epi8(y2, y3), c1 = _mm256_unpackhi_epi8(y2, y3);
      const Bytes32 halves[2][2] = {{_mm256_unpacklo_epi8(a0, a1), _mm256_unpacklo_epi8(c0, c1)},
                                    {_mm256_unpackhi_epi8(a0, a1), _mm256_unpackhi_epi8(c0, c1)}};
      for (int half = 0; half < 2; ++half) {
        const Bytes32 p = _mm256_permute2x128_si256(halves[half][0], halves[half][1], 0x20);
        const Bytes32 q = _mm256_permute2x128_si256(halves[half][0], halves[half][1], 0x31);
        // Bytes k and k + 1 (k + 2 and k + 3) of the sixteen columns in
        // order, the first eight in lane 0: a row for each lane after the
        // quarters are swapped.
        const Bytes32 pairs[2] = {_mm256_permute4x64_epi64(_mm256_unpacklo_epi16(p, q), 0xD8),
                                  _mm256_permute4x64_epi64(_mm256_unpackhi_epi16(p, q), 0xD8)};
        for (int e = 0; e < 2; ++e) {
          for (int lane = 0; lane < 2; ++lane) {
            const int k = 4 * half + 2 * e + lane;
            uint8_t* to = planes.Plane(k % 4) + out + (k / 4) * kBytesPerLine + column;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                             lane == 0 ? _mm256_castsi256_si128(pairs[e])
                                       : _mm256_extracti128_si256(pairs[e], 1));
          }
        }
      }
    };
    for (int column = 0; column < byteColumns - kStepColumns; column += kStepColumns) step(column);
    step(byteColumns - kStepColumns);
  }
}

namespace {

// The turned Quarter kernel's band (DrawQuarterTurnedAvx2), by load, band
// byte and byte column: the 32 plane bytes of the load's page bytes, byte m
// of the load in byte m. Band byte k is plane k % 4 of the page byte's
// output row k / 4.
alignas(32) uint8_t turnedQuarterPlaneBytes[2][8][kBytesPerLine][32];

// The band's first `rows` output rows into the planes at screen row dy,
// byte column dx / 8, `byteColumns` (at least 16) wide: sixteen byte
// columns of each load and band byte at a time, their page bytes and columns
// exchanged (TransposeBytes32), so that each lane holds sixteen VRAM bytes
// of one output row; the last step overlaps the one before.
template <bool kLeft>
QOB_AVX2 void WritePlaneBytesBand(const DirectTilePlanes& planes, int dx, int dy, int rows,
                                  int byteColumns) {
  constexpr int kStepColumns = 16;
  for (int l = 0; l < 2 && 64 * l < rows; ++l) {
    for (int k = 0; k < 8; ++k) {
      // Turned left the load's page bytes run backwards.
      uint8_t* const to =
          planes.Plane(k % 4) + ptrdiff_t(dy + 64 * l + k / 4) * kBytesPerLine + dx / 8;
      // Only the rows of the region where the load goes past them.
      const bool whole = 64 * (l + 1) <= rows;
      auto step = [&]<bool kWhole>(int column, std::bool_constant<kWhole>) QOB_AVX2 {
        Bytes32 r[16];
        for (int i = 0; i < 16; ++i) {
          r[i] = _mm256_load_si256(
              reinterpret_cast<const Bytes32*>(turnedQuarterPlaneBytes[l][k][column + i]));
        }
        TransposeBytes32(r);
#pragma GCC unroll 16
        for (int j = 0; j < 16; ++j) {
#pragma GCC unroll 2
          for (int lane = 0; lane < 2; ++lane) {
            const int m = 16 * lane + j;
            const int u = kLeft ? 31 - m : m;
            if (!kWhole && 64 * l + 2 * u + k / 4 >= rows) continue;
            _mm_storeu_si128(
                reinterpret_cast<Bytes16*>(to + 2 * u * kBytesPerLine + column),
                lane == 0 ? _mm256_castsi256_si128(r[j]) : _mm256_extracti128_si256(r[j], 1));
          }
        }
      };
      auto steps = [&]<bool kWhole>(std::bool_constant<kWhole> rowsWhole) QOB_AVX2 {
        for (int column = 0; column < byteColumns - kStepColumns; column += kStepColumns) {
          step(column, rowsWhole);
        }
        step(byteColumns - kStepColumns, rowsWhole);
      };
      if (whole) {
        steps(std::true_type());
      } else {
        steps(std::false_type());
      }
    }
  }
}

}  // namespace

// Quarter, turned, in bands of 128 output rows (TurnedQuarterBand) and
// passes of 32 output columns: for each column, 64 page bytes of each block
// row counted (QuarterSums32) and packed into 64 bytes of two colour indices
// each; the bits of eight columns' bytes turned into band bytes, byte
// position by byte position, across the columns' vectors
// (TransposeBitsAcross), and stored as they are, a vector for each band byte
// and byte column (turnedQuarterPlaneBytes); the band is written when every
// pass is done (WritePlaneBytesBand). Regions narrower than sixteen byte
// columns take DrawReducedTurnedAvx2.
template <bool kLeft>
QOB_AVX2 void DrawQuarterTurnedAvx2(int sx, int sy, int dx, int dy, int w, int h, int W, int H) {
  const int byteColumns = w / 8;
  const int rowBytes = W / 8;
  // A band's loads of a row span 64 bytes, and reach as far before or past
  // the region: for rows of at least 64 bytes that stays inside the store
  // page's window.
  if (byteColumns < 16 || rowBytes < TurnedQuarterBand::kPageBytes) {
    return DrawReducedTurnedAvx2<4, kLeft>(sx, sy, dx, dy, w, h, W, H);
  }
  StoreRows rows(rowBytes);
  TileWriteMode tileWrite;
  const DirectTilePlanes planes;
  const QuarterSumSteps steps;
  // From one column's block to the next one's.
  const ptrdiff_t blockStep = (kLeft ? 4 : -4) * ptrdiff_t(rowBytes);
  for (int band = 0; band * TurnedQuarterBand::kRows < h; ++band) {
    // The band's two loads of each block row: turned left a load ends at
    // the first page byte it reads.
    const int at = kLeft ? (W - 4 * sy) / 8 - TurnedQuarterBand::kPageBytes * band - 32
                         : 4 * sy / 8 + TurnedQuarterBand::kPageBytes * band;
    const int loads[2] = {at, kLeft ? at - 32 : at + 32};
    const int lowest = std::min(loads[0], loads[1]);
    for (int c0 = 0; c0 < w; c0 += 32) {
      for (int g = 0; g < 4; ++g) {
        if (c0 + 8 * g >= w) break;
        // The group's eight blocks, 32 page rows, mostly lie in one store
        // page: then each block's rows are found from the first one's.
        const int top = kLeft ? 4 * (sx + c0 + 8 * g) : H - 4 * (sx + c0 + 8 * g + 1);
        const int lowestTop = kLeft ? top : top - 28;
        const bool onePage =
            store::RowStorePage(lowestTop) == store::RowStorePage(lowestTop + 8 * 4 - 1);
        Bytes32 x[2][8];
        auto count = [&](int i, const uint8_t* row) QOB_AVX2 {
          // The next column's block is four rows on (turned left) or back:
          // both cache lines of each row's 64 bytes.
          const uint8_t* next = row + lowest + blockStep;
          for (int r = 0; r < 4; ++r) {
            _mm_prefetch(reinterpret_cast<const char*>(next + r * rowBytes), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(next + r * rowBytes + 63), _MM_HINT_T0);
          }
          x[0][7 - i] = TurnedQuarterIndices32<kLeft>(steps, row + loads[0], rowBytes);
          x[1][7 - i] = TurnedQuarterIndices32<kLeft>(steps, row + loads[1], rowBytes);
        };
        if (onePage) {
          const uint8_t* const row = rows.Row(top);
          for (int i = 0; i < 8; ++i) count(i, row + i * blockStep);
        } else {
          for (int i = 0; i < 8; ++i) count(i, rows.Row(kLeft ? top + 4 * i : top - 4 * i));
        }
        // Column i is in slot 7 - i, so that bit k of its bytes goes to
        // bit 7 - i of byte k of the band bytes.
        for (int l = 0; l < 2; ++l) {
          TransposeBitsAcross(x[l]);
          for (int k = 0; k < 8; ++k) {
            _mm256_store_si256(
                reinterpret_cast<Bytes32*>(turnedQuarterPlaneBytes[l][k][c0 / 8 + g]), x[l][k]);
          }
        }
      }
    }
    const int first = band * TurnedQuarterBand::kRows;
    WritePlaneBytesBand<kLeft>(planes, dx, dy + first,
                               std::min(h - first, TurnedQuarterBand::kRows), byteColumns);
  }
  planes.Finish(uint32_t((dy + h - 1) * kBytesPerLine + dx / 8 + byteColumns - 1));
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

// The output rows of the full-size turned view's chunk of 32 page bytes,
// built pass by pass in the first-level cache and then copied to the plane:
// a pass's four bytes of each row stored straight into the plane would each
// wait for their row's cache line.
alignas(32) uint8_t turnedFullRows32[8 * 32][kBytesPerLine + 4];

// Full size, turned: one page row per output column, 32 columns at a time,
// chunk by chunk of 32 page bytes (256 output rows). 32 bytes of each of the
// 32 page rows are loaded; eight columns' bytes are brought together and
// each page byte's four groups put together into one vector, 32 columns in
// order (column 8g + i in byte 8g + 7 - i), whose top bits, shifted seven
// times, are the four VRAM bytes of the page byte's eight output rows.
template <bool kLeft>
QOB_AVX2 void DrawFullTurnedAvx2(int sx, int sy, int dx, int dy, int w, int h, int W, int H) {
  const int rowBytes = W / 8;
  StoreRows rows(rowBytes);
  uint8_t* plane = platform::MachineVram().Plane(3);
  const int groups = h / 8;  // output rows in eights = page bytes per row
  const int bytes = w / 8;
  // Turned left a chunk's load ends at its first byte, bpr - 1 - sy/8 - 32q.
  const int start = kLeft ? rowBytes - 1 - sy / 8 - 31 : sy / 8;
  const int step = kLeft ? -32 : 32;
  Bytes32* loaded = turnedFull32[0];
  for (int q = 0, position = start; 32 * q < groups; ++q, position += step) {
    for (int c0 = 0; c0 < w; c0 += 32) {
      GatherPassBlocks<1, kLeft, 32, 32>(rows, rowBytes, sx, c0, std::min(32, w - c0), H,
                                         [&](int i, const uint8_t* const* in) QOB_AVX2 {
                                           const int slot = ColumnSlot(i);
                                           if (in == nullptr) {
                                             loaded[slot] = _mm256_setzero_si256();
                                             return;
                                           }
                                           PrefetchNextBlock<1>(in, position,
                                                                (kLeft ? 4 : -4) * rowBytes);
                                           loaded[slot] = Load32(in[0] + position);
                                         });
      // The four groups' vectors t, each holding bytes 2t, 2t + 1, 2t + 16
      // and 2t + 17 of its eight columns.
      for (int g = 0; g < 4; ++g) TransposeColumnBytes32(loaded + 8 * g);
      for (int t = 0; t < 8; ++t) {
        const Bytes32 quarters[4] = {loaded[t], loaded[8 + t], loaded[16 + t], loaded[24 + t]};
        Bytes32 pageBytes[4];
        GroupsOfPageBytes32(quarters, pageBytes);
        for (int b = 0; b < 4; ++b) {
          // Byte m of the load: turned right the m-th byte read, turned left
          // the (31 - m)-th, whose bits run from the least significant.
          const int m = 2 * t + (b & 1) + 16 * (b >> 1);
          const int group = kLeft ? 31 - m : m;
          if (32 * q + group >= groups) continue;
          Bytes32 v = pageBytes[b];
          for (int s = 0; s < 8; ++s, v = _mm256_add_epi8(v, v)) {
            StoreMask32(turnedFullRows32[8 * group + (kLeft ? 7 - s : s)] + c0 / 8,
                        uint32_t(_mm256_movemask_epi8(v)));
          }
        }
      }
    }
    uint8_t* out = plane + (dy + 8 * 32 * q) * kBytesPerLine + dx / 8;
    const int chunkRows = std::min(8 * 32, h - 8 * 32 * q);
    for (int j = 0; j < chunkRows; ++j, out += kBytesPerLine) {
      CopyRow32()(out, turnedFullRows32[j], bytes);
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
template void DrawQuarterTurnedAvx2<true>(int, int, int, int, int, int, int, int);
template void DrawQuarterTurnedAvx2<false>(int, int, int, int, int, int, int, int);
template void DrawReducedTurnedAvx2<2, true>(int, int, int, int, int, int, int, int);
template void DrawReducedTurnedAvx2<2, false>(int, int, int, int, int, int, int, int);
template void DrawReducedTurnedAvx2<4, true>(int, int, int, int, int, int, int, int);
template void DrawReducedTurnedAvx2<4, false>(int, int, int, int, int, int, int, int);

}  // namespace qob::view::blit

#endif  // QOB_X86_KERNELS
