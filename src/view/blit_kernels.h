// What the page blitter's kernel sets share: the walk over the store's rows,
// the charger's tile-write mode, the scratch rows, the vector steps that more
// than one set builds on, and the kernels each set's own file defines for the
// table in blitters.cpp. Internal to the blitter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/grcg.h"
#include "platform/machine.h"
#include "platform/vram.h"
#include "store/page_rows.h"
#include "store/page_store.h"

// The vector sets are built for x86-64 processors with GCC or clang, each
// kernel with the instruction set it needs as a target attribute, so that one
// build runs on every x86-64 processor and picks its kernels when it starts.
// Elsewhere (a 32-bit build, WebAssembly) only the portable set is built.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__SSE2__)
#define QOB_X86_KERNELS 1
#include <immintrin.h>
#define QOB_AVX2 __attribute__((target("avx2")))
#define QOB_AVX2_GFNI __attribute__((target("avx2,gfni")))
#define QOB_AVX512 \
  __attribute__((target("avx2,gfni,avx512f,avx512bw,avx512vl,avx512vbmi,avx512bitalg")))
#endif

namespace qob::view::blit {

using platform::kBytesPerLine;

constexpr int kMaxDrawHeight = platform::kScreenHeight;

// A member's kernel, drawing the region as drawRegion does.
using MemberKernel = void (*)(int sx, int sy, int dx, int dy, int w, int h, int W, int H);

// The rows of the page image, mapped as a walk reaches their logical page
// (the store's row reader).
using StoreRows = store::RowReader;

// Tile-write mode for the life of a reduced member, switched off again
// however the member ends (a mapping failure leaves through the recovery
// point).
class TileWriteMode {
 public:
  TileWriteMode() { platform::MachineGrcg().WriteMode(platform::Grcg::kEnable); }
  ~TileWriteMode() { platform::MachineGrcg().WriteMode(0); }
  TileWriteMode(const TileWriteMode&) = delete;
  TileWriteMode& operator=(const TileWriteMode&) = delete;
};

// The planes of a reduced kernel that works out whole runs of a row's tile
// bytes in its registers and stores them where the charger's tile writes
// would put them, without a copy of each row first. In tile-write mode with
// all planes enabled (TileWriteMode's) a tile write puts every tile byte into
// its plane in full, so the planes end the same; Finish then loads the tile
// registers as the last write left them.
class DirectTilePlanes {
 public:
  DirectTilePlanes() {
    platform::Vram& vram = platform::MachineVram();
    for (int p = 0; p < platform::kPlaneCount; ++p) planes_[p] = vram.Plane(p);
  }
  uint8_t* Plane(int plane) const { return planes_[plane]; }
  // After the drawing, whose last tile write was at `lastOffset`.
  void Finish(uint32_t lastOffset) const {
    platform::Grcg& grcg = platform::MachineGrcg();
    for (int p = 0; p < platform::kPlaneCount; ++p) grcg.WriteTile(planes_[p][lastOffset]);
  }

 private:
  uint8_t* planes_[platform::kPlaneCount];
};

// Each byte's bits in the opposite order, and all 64 bits.
inline uint64_t ReverseBitsInBytes(uint64_t x) {
  x = ((x >> 1) & 0x5555555555555555ull) | ((x & 0x5555555555555555ull) << 1);
  x = ((x >> 2) & 0x3333333333333333ull) | ((x & 0x3333333333333333ull) << 2);
  return ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((x & 0x0F0F0F0F0F0F0F0Full) << 4);
}
inline uint64_t ReverseBits64(uint64_t x) {
  return __builtin_bswap64(ReverseBitsInBytes(x));
}

// Rows of pages narrower than a kernel's loads, copied with a margin of 64
// bytes on either side: the loads of the members turned left or upside down
// reach up to their span less one byte before the first byte they use (and
// the others as far past the last), which for such a page may lie outside
// the store page's window. The word kernels copy rows narrower than eight
// bytes, the vector kernels rows narrower than the bytes they load at once
// from one row (a vector, or the two vectors of a band).
struct NarrowRows {
  static constexpr int kMargin = 64;
  uint8_t bytes[4][kMargin + 64 + kMargin];
  const uint8_t* Copy(int r, const uint8_t* row, int rowBytes) {
    std::memcpy(bytes[r] + kMargin, row, size_t(rowBytes));
    return bytes[r] + kMargin;
  }
};
inline NarrowRows narrowRows;

// The blocks of one pass of kColumns turned output columns from c0 on, in
// the walk's order: each column's kFactor page rows (one at full size) given
// to gather(i, block) for column c0 + i, rows narrower than the kernel's
// kLoad-byte loads copied with a margin first; in a pass of only `count`
// columns (a multiple of eight) the others get gather(i, nullptr).
template <int kFactor, bool kLeft, int kLoad, int kColumns = 16, class Gather>
requires(kLoad <= NarrowRows::kMargin)
    [[gnu::always_inline]] inline void GatherPassBlocks(StoreRows& rows, int rowBytes, int sx,
                                                        int c0, int count, int H, Gather&& gather) {
  for (int i = 0; i < kColumns; ++i) {
    if (i >= count) {
      gather(i, nullptr);
      continue;
    }
    const int c = c0 + i;
    const int top = kLeft ? kFactor * (sx + c) : H - kFactor * (sx + c + 1);
    const uint8_t* block[kFactor];
    block[0] = rows.Row(top);
    for (int r = 1; r < kFactor; ++r) block[r] = block[0] + r * rowBytes;
    if (rowBytes < kLoad) {
      for (int r = 0; r < kFactor; ++r) block[r] = narrowRows.Copy(r, block[r], rowBytes);
    }
    gather(i, static_cast<const uint8_t* const*>(block));
  }
}

// The vector slot of output column i of a pass, for kernels whose masks of
// the bytes' top bits are the VRAM bytes: each eight bytes give one VRAM
// byte, its first column from the last of them.
constexpr int ColumnSlot(int i) {
  return 8 * (i / 8) + 7 - i % 8;
}

// Tile bytes of one output row of a reduced view, plane by plane, with room
// for the last vector's bytes past the row.
struct PlaneRows {
  uint8_t bytes[platform::kPlaneCount][kBytesPerLine + 16];
  const uint8_t* planes[platform::kPlaneCount];
  PlaneRows() {
    for (int p = 0; p < platform::kPlaneCount; ++p) planes[p] = bytes[p];
  }
};

// The portable set (blit_portable.cpp). Every member has a kernel here.
void DrawFullUpright(int sx, int sy, int dx, int dy, int w, int h, int W, int H);
void DrawFullUpsideDown(int sx, int sy, int dx, int dy, int w, int h, int W, int H);
template <bool kLeft>
void DrawFullTurned(int sx, int sy, int dx, int dy, int w, int h, int W, int H);
template <int kFactor, bool kMirrored>
void DrawReducedStraight(int sx, int sy, int dx, int dy, int w, int h, int W, int H);
template <int kFactor, bool kLeft>
void DrawReducedTurned(int sx, int sy, int dx, int dy, int w, int h, int W, int H);

#if defined(QOB_X86_KERNELS)

// Whole vectors of sixteen page bytes. Every load below stays inside the
// store page's window: a row lies in slots 1 to 60 of 61 (at most 61 x 256
// bytes of the 16 KB window), so up to fifteen bytes past the end of any row
// are still window bytes, and so are fifteen before its start when a row
// has at least sixteen bytes (narrower rows are copied first, see
// NarrowRows); what they give lands in pixels that are not written.
using Bytes16 = __m128i;

inline Bytes16 Load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const Bytes16*>(p));
}
inline void StoreMask(uint8_t* p, int mask) {
  const uint16_t bits = uint16_t(mask);
  std::memcpy(p, &bits, sizeof bits);
}

// Asks for the same bytes of the next block's rows, `ahead` bytes on in the
// walk's direction, while this block is worked on: the caches' own
// prefetching keeps up with one long stream of bytes, not with the blocks'
// several short ones. A prefetch never faults; an address past the store
// page's window (the next block on another store page) only fetches nothing
// of use.
template <int kRows>
inline void PrefetchNextBlock(const uint8_t* const* block, int at, ptrdiff_t ahead) {
  for (int r = 0; r < kRows; ++r) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(block[r]) + uintptr_t(at + ahead);
    _mm_prefetch(reinterpret_cast<const char*>(address), _MM_HINT_T0);
  }
}

// The 32-byte kernels. Their loads reach up to 31 bytes past the last byte
// they use, or before the first one when reading leftwards; a row lies in
// slots 1 to 60 of the store page's window, so that stays inside it for rows
// of at least 32 bytes (narrower ones are copied first).
using Bytes32 = __m256i;

QOB_AVX2 inline Bytes32 Load32(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const Bytes32*>(p));
}
QOB_AVX2 inline Bytes32 Splat32(uint8_t value) {
  return _mm256_set1_epi8(char(value));
}

// The set bits of each nibble value eight times over, as a byte look-up
// table in both lanes: a Quarter pixel's sum of four rows' nibble counts
// (8n, at most 128) then holds its colour index n div 2 in bits 4-7.
QOB_AVX2 inline Bytes32 EightfoldNibbleCounts32() {
  return _mm256_setr_epi8(0, 8, 8, 16, 8, 16, 16, 24, 8, 16, 16, 24, 16, 24, 24, 32, 0, 8, 8, 16, 8,
                          16, 16, 24, 8, 16, 16, 24, 16, 24, 24, 32);
}

// Quarter colour indices (n div 2, 0-8) of 64 pixels, one per nibble, from
// 32 bytes of each of the block's four rows at `at`. Each row's nibbles are
// counted by table look-up, the low nibbles' counts as they are and the high
// nibbles' eight times over, so that the four rows' sums (at most 16 and
// 128) give the index of the low nibble by one shift and that of the high
// nibble in place.
QOB_AVX2 inline Bytes32 QuarterIndices32(const uint8_t* const* block, int at) {
  const Bytes32 counts = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1,
                                          2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  const Bytes32 eightfold = _mm256_slli_epi16(counts, 3);
  const Bytes32 low = Splat32(0x0F);
  Bytes32 lows = _mm256_setzero_si256(), highs = _mm256_setzero_si256();
  for (int r = 0; r < 4; ++r) {
    const Bytes32 x = Load32(block[r] + at);
    lows = _mm256_add_epi8(lows, _mm256_shuffle_epi8(counts, _mm256_and_si256(x, low)));
    highs = _mm256_add_epi8(
        highs, _mm256_shuffle_epi8(eightfold, _mm256_and_si256(_mm256_srli_epi16(x, 4), low)));
  }
  return _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(lows, 1), low),
                         _mm256_andnot_si256(low, highs));
}

// Two 16 x 16 byte matrices, one per lane, transposed as TransposeBytes16.
QOB_AVX2 inline void TransposeBytes32(Bytes32* r) {
  for (int round = 0; round < 4; ++round) {
    Bytes32 t[16];
    for (int i = 0; i < 8; ++i) {
      t[2 * i] = _mm256_unpacklo_epi8(r[i], r[i + 8]);
      t[2 * i + 1] = _mm256_unpackhi_epi8(r[i], r[i + 8]);
    }
    for (int i = 0; i < 16; ++i) r[i] = t[i];
  }
}

// Half counts (n, 0-4) of 128 pixels from 32 bytes of each of the block's
// two rows at `at`, split as HalfCounts16.
QOB_AVX2 inline void HalfCounts32(const uint8_t* const* block, int at, Bytes32& even,
                                  Bytes32& odd) {
  const Bytes32 m2 = Splat32(0x33), m1 = Splat32(0x55);
  Bytes32 x = Load32(block[0] + at), y = Load32(block[1] + at);
  x = _mm256_sub_epi8(x, _mm256_and_si256(_mm256_srli_epi16(x, 1), m1));
  y = _mm256_sub_epi8(y, _mm256_and_si256(_mm256_srli_epi16(y, 1), m1));
  even = _mm256_add_epi8(_mm256_and_si256(_mm256_srli_epi16(x, 2), m2),
                         _mm256_and_si256(_mm256_srli_epi16(y, 2), m2));
  odd = _mm256_add_epi8(_mm256_and_si256(x, m2), _mm256_and_si256(y, m2));
}

// A 32 x 32 byte matrix transposed: byte k of r[i] becomes byte i of r[k].
// The two 16 x 16 halves of the columns are transposed lane by lane, and the
// lanes of the same rows put together.
QOB_AVX2 inline void TransposeBytes32x32(Bytes32* r) {
  TransposeBytes32(r);
  TransposeBytes32(r + 16);
  for (int m = 0; m < 16; ++m) {
    const Bytes32 first = r[m], second = r[16 + m];
    r[m] = _mm256_permute2x128_si256(first, second, 0x20);
    r[16 + m] = _mm256_permute2x128_si256(first, second, 0x31);
  }
}

// A row of tile bytes (at most a VRAM line) into VRAM inline in the kernel,
// by plain moves of 32, 16 or 8 bytes, the last one overlapping the one
// before, instead of a copy call per plane and row.
struct CopyRow32 {
  QOB_AVX2 void operator()(uint8_t* to, const uint8_t* from, int count) const {
    if (count >= 32) {
      for (int k = 0; k < count - 32; k += 32) {
        _mm256_storeu_si256(reinterpret_cast<Bytes32*>(to + k), Load32(from + k));
      }
      _mm256_storeu_si256(reinterpret_cast<Bytes32*>(to + count - 32), Load32(from + count - 32));
    } else if (count >= 16) {
      _mm_storeu_si128(reinterpret_cast<Bytes16*>(to), Load16(from));
      _mm_storeu_si128(reinterpret_cast<Bytes16*>(to + count - 16), Load16(from + count - 16));
    } else {
      std::memcpy(to, from, size_t(count));
    }
  }
};

// The turned Quarter kernels (blit_avx2.cpp, blit_avx2_gfni.cpp) work in
// bands of 64 page bytes of each block row, 128 output rows. A page byte's
// two pixels of each output column are packed into one byte, the colour
// index of the byte's first output row in bits 0-3 and of its second in bits
// 4-7; eight columns' bytes are brought together (TransposeColumnBytes32) and
// their bits turned into the two rows' eight plane bytes of the columns' VRAM
// byte, planes 0-3 of the first row, then of the second. The band keeps
// these eight bytes for every byte column, page byte by page byte, and
// WriteTurnedQuarterBand sorts them into the planes' rows.
struct TurnedQuarterBand {
  static constexpr int kPageBytes = 64;
  static constexpr int kRows = 2 * kPageBytes;
  alignas(32) uint8_t columns[kPageBytes][kBytesPerLine][8];
};
inline TurnedQuarterBand turnedQuarterBand;

// Eight vectors of 32 bytes, x[d] byte m (the bytes of column d of a
// group), rearranged so that each 64-bit quarter holds one byte position of
// the eight: quarter q of x[t] afterwards holds bytes m(t, q) = 2t, 2t + 1,
// 2t + 16 and 2t + 17 of x[0] .. x[7] in its bytes 0 .. 7.
QOB_AVX2 inline void TransposeColumnBytes32(Bytes32* x) {
  Bytes32 pairs[8], quads[8];
  for (int d = 0; d < 8; d += 2) {
    pairs[d] = _mm256_unpacklo_epi8(x[d], x[d + 1]);      // bytes 0-7, 16-23
    pairs[d + 1] = _mm256_unpackhi_epi8(x[d], x[d + 1]);  // bytes 8-15, 24-31
  }
  for (int d = 0; d < 8; d += 4) {
    for (int half = 0; half < 2; ++half) {
      quads[d + 2 * half] = _mm256_unpacklo_epi16(pairs[d + half], pairs[d + 2 + half]);
      quads[d + 2 * half + 1] = _mm256_unpackhi_epi16(pairs[d + half], pairs[d + 2 + half]);
    }
  }
  // quads[0-3] hold columns 0-3 of bytes 0-3, 4-7, 8-11 and 12-15 (and
  // sixteen more), quads[4-7] columns 4-7.
  for (int t = 0; t < 4; ++t) {
    x[2 * t] = _mm256_unpacklo_epi32(quads[t], quads[4 + t]);
    x[2 * t + 1] = _mm256_unpackhi_epi32(quads[t], quads[4 + t]);
  }
}

// The band bytes of one page byte and four groups of eight columns from
// four vectors of eight band bytes each, one per group, holding the same
// page bytes m, m + 1, m + 16 and m + 17 in their quarters: each page byte's
// four groups put together, in group order, for m, m + 1, m + 16, m + 17.
QOB_AVX2 inline void GroupsOfPageBytes32(const Bytes32* groups, Bytes32* pageBytes) {
  const Bytes32 low01 = _mm256_unpacklo_epi64(groups[0], groups[1]);
  const Bytes32 high01 = _mm256_unpackhi_epi64(groups[0], groups[1]);
  const Bytes32 low23 = _mm256_unpacklo_epi64(groups[2], groups[3]);
  const Bytes32 high23 = _mm256_unpackhi_epi64(groups[2], groups[3]);
  pageBytes[0] = _mm256_permute2x128_si256(low01, low23, 0x20);
  pageBytes[1] = _mm256_permute2x128_si256(high01, high23, 0x20);
  pageBytes[2] = _mm256_permute2x128_si256(low01, low23, 0x31);
  pageBytes[3] = _mm256_permute2x128_si256(high01, high23, 0x31);
}

// The band's first `rows` output rows (an even number) into the planes at
// screen row dy, byte column dx / 8, `byteColumns` (at least 16) wide.
QOB_AVX2 void WriteTurnedQuarterBand(const DirectTilePlanes& planes, int dx, int dy, int rows,
                                     int byteColumns);

// The baseline set (blit_baseline.cpp): sixteen-byte vectors.
void DrawFullUpsideDownVector(int sx, int sy, int dx, int dy, int w, int h, int W, int H);
template <bool kLeft>
void DrawFullTurnedVector(int sx, int sy, int dx, int dy, int w, int h, int W, int H);
template <int kFactor, bool kMirrored>
void DrawReducedStraightVector(int sx, int sy, int dx, int dy, int w, int h, int W, int H);
template <bool kMirrored>
void DrawQuarterStraightVector(int sx, int sy, int dx, int dy, int w, int h, int W, int H);
template <int kFactor, bool kLeft>
void DrawReducedTurnedVector(int sx, int sy, int dx, int dy, int w, int h, int W, int H);
template <bool kLeft>
void DrawQuarterTurnedVector(int sx, int sy, int dx, int dy, int w, int h, int W, int H);

// The AVX2 set (blit_avx2.cpp): 32-byte vectors.
QOB_AVX2 void DrawFullUprightAvx2(int sx, int sy, int dx, int dy, int w, int h, int W, int H);
template <bool kLeft>
QOB_AVX2 void DrawFullTurnedAvx2(int sx, int sy, int dx, int dy, int w, int h, int W, int H);
QOB_AVX2 void DrawFullUpsideDownAvx2(int sx, int sy, int dx, int dy, int w, int h, int W, int H);
QOB_AVX2 void DrawHalfUprightAvx2(int sx, int sy, int dx, int dy, int w, int h, int W, int H);
QOB_AVX2 void DrawHalfUpsideDownAvx2(int sx, int sy, int dx, int dy, int w, int h, int W, int H);
template <bool kMirrored>
QOB_AVX2 void DrawQuarterStraightAvx2(int sx, int sy, int dx, int dy, int w, int h, int W, int H);
template <int kFactor, bool kLeft>
QOB_AVX2 void DrawReducedTurnedAvx2(int sx, int sy, int dx, int dy, int w, int h, int W, int H);
template <bool kLeft>
QOB_AVX2 void DrawQuarterTurnedAvx2(int sx, int sy, int dx, int dy, int w, int h, int W, int H);

// The AVX2 set with GFNI's affine steps (blit_avx2_gfni.cpp).
template <int kFactor, bool kLeft>
QOB_AVX2_GFNI void DrawReducedTurnedGfni(int sx, int sy, int dx, int dy, int w, int h, int W,
                                         int H);
template <bool kLeft>
QOB_AVX2_GFNI void DrawFullTurnedGfni(int sx, int sy, int dx, int dy, int w, int h, int W, int H);
template <bool kMirrored>
QOB_AVX2_GFNI void DrawQuarterStraightGfni(int sx, int sy, int dx, int dy, int w, int h, int W,
                                           int H);
template <bool kLeft>
QOB_AVX2_GFNI void DrawQuarterTurnedGfni(int sx, int sy, int dx, int dy, int w, int h, int W,
                                         int H);

// The AVX-512 set (blit_avx512.cpp): 64-byte vectors.
template <bool kLeft>
QOB_AVX512 void DrawFullTurnedAvx512(int sx, int sy, int dx, int dy, int w, int h, int W, int H);
QOB_AVX512 void DrawFullUpsideDownAvx512(int sx, int sy, int dx, int dy, int w, int h, int W,
                                         int H);
template <int kFactor, bool kMirrored>
QOB_AVX512 void DrawReducedStraightAvx512(int sx, int sy, int dx, int dy, int w, int h, int W,
                                          int H);
template <int kFactor, bool kLeft>
QOB_AVX512 void DrawReducedTurnedAvx512(int sx, int sy, int dx, int dy, int w, int h, int W, int H);

#endif  // QOB_X86_KERNELS

}  // namespace qob::view::blit
