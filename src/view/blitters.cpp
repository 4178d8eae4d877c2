// The twelve members of the page blitter, one per zoom level and direction.
// Each reads whole bytes of page rows and writes whole bytes of VRAM: full
// size into the fourth plane, the reduced sizes as grey levels through the
// graphic charger's tile registers, the turned views by transposing eight
// page rows at a time.
#include "view/blitters.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define QOB_AVX2_KERNELS 1
#define QOB_AVX2 __attribute__((target("avx2")))
#define QOB_AVX2_GFNI __attribute__((target("avx2,gfni")))
#define QOB_AVX512 \
  __attribute__((target("avx2,gfni,avx512f,avx512bw,avx512vl,avx512vbmi,avx512bitalg")))
#endif

#include "platform/byte_order.h"
#include "platform/grcg.h"
#include "platform/machine.h"
#include "store/page_store.h"

namespace qob::view {
namespace {

using platform::kBytesPerLine;

constexpr int kMaxDrawHeight = platform::kScreenHeight;

// The rows of the page image, mapped as a walk reaches their store page. A
// walk goes through the rows in order, so the mapping changes only where it
// crosses a store page boundary; the address of a row is good until the next
// row of another store page is asked for.
class StoreRows {
 public:
  explicit StoreRows(int rowBytes) : rowBytes_(rowBytes) {}
  const uint8_t* Row(int row) {
    const int slot = row - firstRow_;
    if (slot < 0 || slot >= store::kRowsPerStorePage) {
      const int page = store::RowStorePage(row);
      window_ = store::MapPageOrAbort(page);
      firstRow_ = page * store::kRowsPerStorePage;
      return window_ + store::RowOffset(row, rowBytes_);
    }
    return window_ + (slot + 1) * rowBytes_;
  }

 private:
  int rowBytes_;
  int firstRow_ = -store::kRowsPerStorePage;  // the first row of the mapped store page
  const uint8_t* window_ = nullptr;
};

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

// Page bytes in memory order as big-endian or little-endian numbers.
using platform::LoadBigEndian16;
using platform::LoadBigEndian32;
using platform::LoadBigEndian64;
using platform::LoadLittleEndian32;
using platform::LoadLittleEndian64;
using platform::StoreLittleEndian64;

// Each byte's bits in the opposite order, and all 64 bits.
inline uint64_t ReverseBitsInBytes(uint64_t x) {
  x = ((x >> 1) & 0x5555555555555555ull) | ((x & 0x5555555555555555ull) << 1);
  x = ((x >> 2) & 0x3333333333333333ull) | ((x & 0x3333333333333333ull) << 2);
  return ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((x & 0x0F0F0F0F0F0F0F0Full) << 4);
}
inline uint64_t ReverseBits64(uint64_t x) {
  return __builtin_bswap64(ReverseBitsInBytes(x));
}

// The 64 pixels of eight page bytes in reading order, the first in bit 63:
// rightwards from `p`, or leftwards from `p` (the byte at p first, its bits
// from the least significant).
inline uint64_t LoadPixels64(const uint8_t* p, bool mirrored) {
  return mirrored ? ReverseBitsInBytes(LoadLittleEndian64(p - 7)) : LoadBigEndian64(p);
}

// Every second bit (bits 0, 2, ... 62) packed into 32 bits, in order.
inline uint32_t CompressEvenBits(uint64_t x) {
  x &= 0x5555555555555555ull;
  x = (x | (x >> 1)) & 0x3333333333333333ull;
  x = (x | (x >> 2)) & 0x0F0F0F0F0F0F0F0Full;
  x = (x | (x >> 4)) & 0x00FF00FF00FF00FFull;
  x = (x | (x >> 8)) & 0x0000FFFF0000FFFFull;
  return uint32_t(x | (x >> 16));
}

// Set bits of each 4-bit group, in place (each group holds 0-4).
inline uint32_t NibbleCounts(uint32_t x) {
  x = x - ((x >> 1) & 0x55555555u);
  return (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
}
// Set bits of each 2-bit group, in place (each group holds 0-2).
inline uint32_t PairCounts(uint32_t x) {
  return x - ((x >> 1) & 0x55555555u);
}

// The four nibbles of a 16-bit value into the four bytes of a 32-bit one
// (nibble i to byte i).
inline uint32_t SpreadNibbles(uint32_t x) {
  x = (x | (x << 8)) & 0x00FF00FFu;
  return (x | (x << 4)) & 0x0F0F0F0Fu;
}

// Tile bits of two neighbouring pixels: entry (a << 4 | b), a and b colour
// indices 0-8 of the left and right pixel, holds in byte p the bits p of a
// (bit 1) and of b (bit 0), ready to be shifted into the tile bytes.
constexpr std::array<uint32_t, 256> kPixelPairTiles = [] {
  std::array<uint32_t, 256> table{};
  for (int key = 0; key < 256; ++key) {
    const int left = key >> 4, right = key & 15;
    uint32_t tiles = 0;
    for (int p = 0; p < 4; ++p) {
      tiles |= uint32_t(((left >> p) & 1) << 1 | ((right >> p) & 1)) << (8 * p);
    }
    table[key] = tiles;
  }
  return table;
}();

// The four tile bytes of eight pixels from the pair keys in the bytes of
// `keys`, the leftmost pair in byte `first`, then `second`, `third`, `fourth`.
inline uint32_t TilesOfPairs(uint32_t keys, int first, int second, int third, int fourth) {
  return kPixelPairTiles[(keys >> (8 * first)) & 0xFF] << 6 |
         kPixelPairTiles[(keys >> (8 * second)) & 0xFF] << 4 |
         kPixelPairTiles[(keys >> (8 * third)) & 0xFF] << 2 |
         kPixelPairTiles[(keys >> (8 * fourth)) & 0xFF];
}

// The scratch of the turned members: four tile bytes per output row for the
// reduced sizes, one byte per output row at full size.
uint64_t transposeBuffer[4 * kMaxDrawHeight / 8];
static_assert(4 * kMaxDrawHeight / 8 >= 8 * ((kMaxDrawHeight + 15) / 16));

// The tile bytes of the turned reduced members for a whole drawing, by
// output row and byte column: the charger writes VRAM from it row by row,
// each byte once.
[[maybe_unused]] uint32_t turnedTiles[kMaxDrawHeight][kBytesPerLine];

// An 8 x 8 bit matrix, row i in byte 7 - i (the most significant byte first)
// and column 0 in each byte's most significant bit, transposed.
inline uint64_t TransposeEight(uint64_t x) {
  uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x = x ^ t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x = x ^ t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  return x ^ t ^ (t << 28);
}

// Rows of pages narrower than a load, copied with a margin of 32 bytes on
// either side: the loads of the members turned left or upside down reach up
// to a load's width less one byte before the first byte they use, which for
// such a page may lie before the store page's window. The word kernels copy
// rows narrower than eight bytes, the vector kernels rows narrower than
// their vectors.
struct NarrowRows {
  uint8_t bytes[4][32 + 32 + 32];
  const uint8_t* Copy(int r, const uint8_t* row, int rowBytes) {
    std::memcpy(bytes[r] + 32, row, size_t(rowBytes));
    return bytes[r] + 32;
  }
};
NarrowRows narrowRows;

// The blocks of one pass of sixteen turned output columns from c0 on, in
// the walk's order: each column's kFactor page rows (one at full size) given
// to gather(i, block) for column c0 + i, rows narrower than the kernel's
// kLoad-byte loads copied with a margin first; in a pass of only eight
// columns the other eight get gather(i, nullptr).
template <int kFactor, bool kLeft, int kLoad, class Gather>
[[gnu::always_inline]] inline void GatherPassBlocks(StoreRows& rows, int rowBytes, int sx, int c0,
                                                    bool sixteen, int H, Gather&& gather) {
  for (int i = 0; i < 16; ++i) {
    if (!sixteen && i >= 8) {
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

// Full size, upright: each output row is a block copy of its page row.
void DrawFullUpright(int sx, int sy, int dx, int dy, int w, int h, int W) {
  const int rowBytes = W / 8;
  const size_t bytes = size_t(w / 8);
  StoreRows rows(rowBytes);
  uint8_t* out = platform::MachineVram().Plane(3) + dy * kBytesPerLine + dx / 8;
  // One mapping per store page; its rows follow each other in the window.
  for (int i = 0; i < h;) {
    const int run = std::min(h - i, store::kRowsPerStorePage - (sy + i) % store::kRowsPerStorePage);
    const uint8_t* in = rows.Row(sy + i) + sx / 8;
    for (int r = 0; r < run; ++r, in += rowBytes, out += kBytesPerLine) std::memcpy(out, in, bytes);
    i += run;
  }
}

// Full size, upside down: page rows from the bottom up, bytes from the right
// leftwards, each byte's bits reversed.
[[maybe_unused]] void DrawFullUpsideDown(int sx, int sy, int dx, int dy, int w, int h, int W,
                                         int H) {
  const int rowBytes = W / 8;
  StoreRows rows(rowBytes);
  uint8_t* out = platform::MachineVram().Plane(3) + dy * kBytesPerLine + dx / 8;
  const int bytes = w / 8;
  for (int i = 0; i < h; ++i, out += kBytesPerLine) {
    const uint8_t* in = rows.Row(H - 1 - sy - i) + rowBytes - 1 - sx / 8;
    int k = 0;
    // Eight bytes at a time: reversing all 64 bits reverses the byte order
    // and each byte's bits.
    for (; k + 8 <= bytes; k += 8) {
      StoreLittleEndian64(out + k, ReverseBits64(LoadLittleEndian64(in - k - 7)));
    }
    for (; k < bytes; ++k) out[k] = kReversedBits[in[-k]];
  }
}

// Word i's byte m exchanged with word m's byte i.
inline void TransposeBytes(uint64_t* w) {
  for (int i = 0; i < 4; ++i) {
    const uint64_t t = ((w[i] >> 32) ^ w[i + 4]) & 0x00000000FFFFFFFFull;
    w[i + 4] ^= t;
    w[i] ^= t << 32;
  }
  for (int i : {0, 1, 4, 5}) {
    const uint64_t t = ((w[i] >> 16) ^ w[i + 2]) & 0x0000FFFF0000FFFFull;
    w[i + 2] ^= t;
    w[i] ^= t << 16;
  }
  for (int i = 0; i < 8; i += 2) {
    const uint64_t t = ((w[i] >> 8) ^ w[i + 1]) & 0x00FF00FF00FF00FFull;
    w[i + 1] ^= t;
    w[i] ^= t << 8;
  }
}

// Full size, turned: one page row per output column. Eight page bytes of
// each of eight page rows are gathered in the transpose buffer as one word
// per row; a byte transpose brings each byte position's eight rows into one
// word and a bit transpose turns it into eight VRAM bytes of a byte column.
template <bool kLeft>
void DrawFullTurned(int sx, int sy, int dx, int dy, int w, int h, int W, int H) {
  constexpr bool left = kLeft;
  const int rowBytes = W / 8;
  StoreRows rows(rowBytes);
  uint8_t* plane = platform::MachineVram().Plane(3);
  const int groups = h / 8;  // output rows in eights = page bytes per row
  const int chunks = (groups + 7) / 8;
  const int columns = w & ~7;
  uint64_t(*gathered)[8] = reinterpret_cast<uint64_t(*)[8]>(transposeBuffer);  // [chunk][row]
  // Turned left the chunk's loads end at the first byte read, bpr - 1 - sy/8.
  const int start = left ? rowBytes - sy / 8 - 8 : sy / 8;
  const int step = left ? -8 : 8;
  // The loads of the last chunk may reach past the region by less than
  // eight bytes, to bytes of the store page's window outside the row; what
  // they give lands in rows that are not written.
  for (int c0 = 0; c0 < columns; c0 += 8) {
    for (int i = 0; i < 8; ++i) {
      const uint8_t* in = rows.Row(left ? sx + c0 + i : H - 1 - sx - c0 - i);
      if (rowBytes < 8) in = narrowRows.Copy(0, in, rowBytes);
      // Column i goes to bit 7 - i.
      for (int q = 0, position = start; q < chunks; ++q, position += step) {
        gathered[q][7 - i] = LoadLittleEndian64(in + position);
      }
    }
    uint8_t* out = plane + dy * kBytesPerLine + (dx + c0) / 8;
    for (int q = 0; q < chunks; ++q) {
      TransposeBytes(gathered[q]);
      for (int m = 0; m < 8; ++m) {
        // Byte m of the load: the m-th byte read turned right, the
        // (7 - m)-th turned left. Byte c of the transpose holds bit c of
        // the eight rows: turned right output row 7 - c of the eight,
        // turned left row c.
        const int group = 8 * q + (left ? 7 - m : m);
        if (group >= groups) continue;
        const uint64_t block = TransposeEight(gathered[q][m]);
        uint8_t* at = out + 8 * group * kBytesPerLine;
        for (int t = 0; t < 8; ++t, at += kBytesPerLine) {
          at[0] = uint8_t(block >> (left ? 8 * t : 56 - 8 * t));
        }
      }
    }
  }
}

// The tile bytes of one output byte at Quarter: four page bytes in each of
// the block's four rows. Upright reads bytes at `in` rightwards, nibbles
// high first; upside down reads the four bytes ending at `in` leftwards,
// nibbles low first.
template <bool kMirrored>
inline uint32_t QuarterTiles(const uint8_t* const* block, int position) {
  uint32_t high = 0, low = 0;
  for (int r = 0; r < 4; ++r) {
    const uint32_t counts = kMirrored ? NibbleCounts(LoadLittleEndian32(block[r] + position - 3))
                                      : NibbleCounts(LoadBigEndian32(block[r] + position));
    high += (counts >> 4) & 0x0F0F0F0Fu;
    low += counts & 0x0F0F0F0Fu;
  }
  // Colour index n div 2 of each 16-pixel block (n up to 16).
  high = (high >> 1) & 0x0F0F0F0Fu;
  low = (low >> 1) & 0x0F0F0F0Fu;
  // Byte 3 holds the leftmost pair; within a byte the first pixel is the
  // high nibble (upright) or the low one (mirrored).
  const uint32_t keys = kMirrored ? (low << 4 | high) : (high << 4 | low);
  return TilesOfPairs(keys, 3, 2, 1, 0);
}

// The tile bytes of one output byte at Half: two page bytes in each of the
// block's two rows.
template <bool kMirrored>
inline uint32_t HalfTiles(const uint8_t* const* block, int position) {
  uint32_t even = 0, odd = 0;
  for (int r = 0; r < 2; ++r) {
    // Mirrored: the byte at `position` comes first, its lowest pair first.
    const uint32_t word = kMirrored ? uint32_t(kReversedBits[block[r][position]] << 8 |
                                               kReversedBits[block[r][position - 1]])
                                    : LoadBigEndian16(block[r] + position);
    const uint32_t counts = PairCounts(word);
    even += (counts >> 2) & 0x3333u;  // pixels 0, 2, 4, 6 (nibbles 3 to 0)
    odd += counts & 0x3333u;          // pixels 1, 3, 5, 7
  }
  // Colour index 2n; byte 3 holds the leftmost pair.
  const uint32_t keys = SpreadNibbles(even) << 5 | SpreadNibbles(odd) << 1;
  return TilesOfPairs(keys, 3, 2, 1, 0);
}

// Set bits of each 4-bit group of a 64-bit word, in place.
inline uint64_t NibbleCounts64(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  return (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
}

// Four output bytes at Half from eight page bytes of each of the block's
// two rows. Each output pixel counts two bits of each row; the counts are
// added bit-sliced for all 32 pixels at once (n = n2 n1 n0), and colour
// index 2n puts n's bits 0, 1, 2 into planes 1, 2, 3.
template <bool kMirrored>
inline void HalfTilesOfFour(const uint8_t* const* block, int position, uint32_t* tiles) {
  constexpr uint64_t kPairLow = 0x5555555555555555ull;
  const uint64_t a = LoadPixels64(block[0] + position, kMirrored);
  const uint64_t b = LoadPixels64(block[1] + position, kMirrored);
  const uint64_t aLeft = (a >> 1) & kPairLow, aRight = a & kPairLow;
  const uint64_t bLeft = (b >> 1) & kPairLow, bRight = b & kPairLow;
  const uint64_t s0 = aLeft ^ aRight, s1 = aLeft & aRight;
  const uint64_t t0 = bLeft ^ bRight, t1 = bLeft & bRight;
  const uint64_t carry = s0 & t0;
  const uint32_t n0 = CompressEvenBits(s0 ^ t0);
  const uint32_t n1 = CompressEvenBits(s1 ^ t1 ^ carry);
  const uint32_t n2 = CompressEvenBits(s1 & t1);  // only 4 carries into bit 2
  for (int q = 0; q < 4; ++q) {
    const int shift = 24 - 8 * q;
    tiles[q] =
        ((n0 >> shift) & 0xFF) << 8 | ((n1 >> shift) & 0xFF) << 16 | ((n2 >> shift) & 0xFF) << 24;
  }
}

// Two output bytes at Quarter from eight page bytes of each of the block's
// four rows.
template <bool kMirrored>
inline void QuarterTilesOfTwo(const uint8_t* const* block, int position, uint32_t* tiles) {
  uint64_t high = 0, low = 0;
  for (int r = 0; r < 4; ++r) {
    // Mirrored, the byte at `position` is the most significant of the load
    // and its low nibble comes first.
    const uint64_t counts = NibbleCounts64(kMirrored ? LoadLittleEndian64(block[r] + position - 7)
                                                     : LoadBigEndian64(block[r] + position));
    high += (counts >> 4) & 0x0F0F0F0F0F0F0F0Full;
    low += counts & 0x0F0F0F0F0F0F0F0Full;
  }
  high = (high >> 1) & 0x0F0F0F0F0F0F0F0Full;
  low = (low >> 1) & 0x0F0F0F0F0F0F0F0Full;
  const uint64_t keys = kMirrored ? (low << 4 | high) : (high << 4 | low);
  tiles[0] = TilesOfPairs(uint32_t(keys >> 32), 3, 2, 1, 0);
  tiles[1] = TilesOfPairs(uint32_t(keys), 3, 2, 1, 0);
}

// Half and Quarter, upright and upside down: one output row per block of
// f page rows, one output byte per f page bytes of each of its rows. A row's
// tile bytes are worked out eight page bytes at a time, then written
// through the charger.
template <int kFactor, bool kMirrored>
void DrawReducedStraight(int sx, int sy, int dx, int dy, int w, int h, int W, int H) {
  StoreRows rows(W / 8);
  platform::Grcg& grcg = platform::MachineGrcg();
  platform::Vram& vram = platform::MachineVram();
  TileWriteMode tileWrite;
  const int bytes = w / 8;
  constexpr int kPerLoad = 8 / kFactor;  // output bytes per eight page bytes
  uint32_t tiles[kBytesPerLine];
  for (int v = 0; v < h; ++v) {
    // The block's top row; a block never straddles two store pages.
    const int top = kMirrored ? H - kFactor * (sy + v + 1) : kFactor * (sy + v);
    const uint8_t* block[kFactor];
    block[0] = rows.Row(top);
    for (int r = 1; r < kFactor; ++r) block[r] = block[0] + r * (W / 8);
    // Upright: the first page byte; mirrored: the last one, read leftwards.
    int position = kMirrored ? (W - kFactor * sx) / 8 - 1 : kFactor * sx / 8;
    const int advance = kMirrored ? -kFactor : kFactor;
    int k = 0;
    for (; k + kPerLoad <= bytes; k += kPerLoad, position += advance * kPerLoad) {
      if constexpr (kFactor == 4) {
        QuarterTilesOfTwo<kMirrored>(block, position, tiles + k);
      } else {
        HalfTilesOfFour<kMirrored>(block, position, tiles + k);
      }
    }
    for (; k < bytes; ++k, position += advance) {
      tiles[k] = kFactor == 4 ? QuarterTiles<kMirrored>(block, position)
                              : HalfTiles<kMirrored>(block, position);
    }
    grcg.TileWriteRun(vram, uint32_t((dy + v) * kBytesPerLine + dx / 8), 1, tiles, bytes);
  }
}

// The colour indices of sixteen output pixels of a turned reduced view, two
// to a byte, from one block at page byte `position` (the first byte read
// when turned right, the last of the eight when turned left). Byte m of the
// result holds output rows 2m and 2m + 1 of the sixteen: turned right the
// first in the high nibble, turned left reversed (byte m holds rows 15 - 2m
// and 14 - 2m, the first of them in the high nibble).
template <int kFactor>
inline uint64_t TurnedIndices(const uint8_t* const* block, int position);

// Quarter: each nibble of the four rows' bytes is one pixel; n div 2.
template <>
inline uint64_t TurnedIndices<4>(const uint8_t* const* block, int position) {
  const uint64_t a = NibbleCounts64(LoadLittleEndian64(block[0] + position)) +
                     NibbleCounts64(LoadLittleEndian64(block[1] + position));
  const uint64_t b = NibbleCounts64(LoadLittleEndian64(block[2] + position)) +
                     NibbleCounts64(LoadLittleEndian64(block[3] + position));
  // (a + b) / 2 nibble by nibble, a and b at most 8 each.
  return (a & b) + (((a ^ b) >> 1) & 0x7777777777777777ull);
}

// The two-bit groups of four page bytes, each byte's two nibbles spread
// into two bytes (high nibble first) and each group into a nibble.
inline uint64_t SpreadPairs(uint32_t value) {
  uint64_t x = value;
  x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
  x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
  x = ((x >> 4) & 0x000F000F000F000Full) | ((x & 0x000F000F000F000Full) << 8);
  return ((x & 0x0C0C0C0C0C0C0C0Cull) << 2) | (x & 0x0303030303030303ull);
}

// Half: each two-bit group of the two rows' bytes is one pixel; 2n.
template <>
inline uint64_t TurnedIndices<2>(const uint8_t* const* block, int position) {
  const uint64_t n = SpreadPairs(PairCounts(LoadLittleEndian32(block[0] + position))) +
                     SpreadPairs(PairCounts(LoadLittleEndian32(block[1] + position)));
  return n << 1;
}

// Half and Quarter, turned: one output column per block of f page rows.
// For each block the colour indices down its output column are worked out
// sixteen rows at a time into the transpose buffer; after eight blocks a
// byte transpose gathers each row pair's indices of the eight columns in one
// word and a bit transpose turns that into the two rows' four tile bytes.
// The tiles are kept by row and written through the charger row by row.
template <int kFactor, bool kLeft>
void DrawReducedTurned(int sx, int sy, int dx, int dy, int w, int h, int W, int H) {
  const int rowBytes = W / 8;
  StoreRows rows(rowBytes);
  platform::Grcg& grcg = platform::MachineGrcg();
  platform::Vram& vram = platform::MachineVram();
  TileWriteMode tileWrite;
  constexpr int kBytesPerChunk = 16 / (8 / kFactor);  // page bytes per sixteen rows
  const int chunks = (h + 15) / 16;
  uint64_t(*indices)[8] = reinterpret_cast<uint64_t(*)[8]>(transposeBuffer);  // [chunk][column]
  const int columns = w & ~7;
  // The first page byte read: turned left the chunk's loads end there.
  const int start = kLeft ? (W - kFactor * sy) / 8 - kBytesPerChunk : kFactor * sy / 8;
  const int step = kLeft ? -kBytesPerChunk : kBytesPerChunk;
  // The loads of the last chunk may reach past the region by less than a
  // chunk, to bytes of the store page's window outside the row; what they
  // give lands in rows that are not written.
  for (int c0 = 0; c0 < columns; c0 += 8) {
    for (int i = 0; i < 8; ++i) {
      const int c = c0 + i;
      const int top = kLeft ? kFactor * (sx + c) : H - kFactor * (sx + c + 1);
      const uint8_t* block[kFactor];
      block[0] = rows.Row(top);
      for (int r = 1; r < kFactor; ++r) block[r] = block[0] + r * rowBytes;
      if (rowBytes < kBytesPerChunk) {
        for (int r = 0; r < kFactor; ++r) block[r] = narrowRows.Copy(r, block[r], rowBytes);
      }
      // Column i goes to bit 7 - i of the tile bytes.
      for (int q = 0, position = start; q < chunks; ++q, position += step) {
        indices[q][7 - i] = TurnedIndices<kFactor>(block, position);
      }
    }
    for (int q = 0; q < chunks; ++q) {
      TransposeBytes(indices[q]);
      for (int m = 0; m < 8; ++m) {
        // Low half: the row of the low nibbles; high half: the high ones.
        const uint64_t tiles = TransposeEight(indices[q][m]);
        const int low = kLeft ? 16 * q + 14 - 2 * m : 16 * q + 2 * m + 1;
        const int high = kLeft ? low + 1 : low - 1;
        if (low < h) turnedTiles[low][c0 / 8] = uint32_t(tiles);
        if (high < h) turnedTiles[high][c0 / 8] = uint32_t(tiles >> 32);
      }
    }
  }
  for (int j = 0; j < h; ++j) {
    grcg.TileWriteRun(vram, uint32_t((dy + j) * kBytesPerLine + dx / 8), 1, turnedTiles[j],
                      columns / 8);
  }
}

#if defined(__SSE2__)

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
inline void Store16(uint8_t* p, Bytes16 x) {
  _mm_storeu_si128(reinterpret_cast<Bytes16*>(p), x);
}
inline void StoreMask(uint8_t* p, int mask) {
  const uint16_t bits = uint16_t(mask);
  std::memcpy(p, &bits, sizeof bits);
}
inline Bytes16 Splat(uint8_t value) {
  return _mm_set1_epi8(char(value));
}

// All 128 bits in the opposite order: the bytes, then each byte's bits.
inline Bytes16 ReverseBits128(Bytes16 x) {
  x = _mm_shuffle_epi32(x, _MM_SHUFFLE(0, 1, 2, 3));
  x = _mm_shufflelo_epi16(x, _MM_SHUFFLE(2, 3, 0, 1));
  x = _mm_shufflehi_epi16(x, _MM_SHUFFLE(2, 3, 0, 1));
  x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
  const Bytes16 m4 = Splat(0x0F), m2 = Splat(0x33), m1 = Splat(0x55);
  x = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(x, 4), m4),
                   _mm_slli_epi16(_mm_and_si128(x, m4), 4));
  x = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(x, 2), m2),
                   _mm_slli_epi16(_mm_and_si128(x, m2), 2));
  return _mm_or_si128(_mm_and_si128(_mm_srli_epi16(x, 1), m1),
                      _mm_add_epi8(_mm_and_si128(x, m1), _mm_and_si128(x, m1)));
}

// A 16 x 16 byte matrix transposed: byte m of r[i] becomes byte i of r[m].
// Each round interleaves row i with row i + 8, which rotates the eight bits
// of (row, column) left by one; four rounds exchange row and column.
inline void TransposeBytes16(Bytes16* r) {
  for (int round = 0; round < 4; ++round) {
    Bytes16 t[16];
    for (int i = 0; i < 8; ++i) {
      t[2 * i] = _mm_unpacklo_epi8(r[i], r[i + 8]);
      t[2 * i + 1] = _mm_unpackhi_epi8(r[i], r[i + 8]);
    }
    for (int i = 0; i < 16; ++i) r[i] = t[i];
  }
}

// The vector slot of output column i of sixteen: the top bits of the
// sixteen bytes give two VRAM bytes, the first from bytes 7 down to 0.
constexpr int ColumnSlot(int i) {
  return 8 * (i / 8) + 7 - i % 8;
}

// Set bits of each 4-bit group, in place (each group holds 0-4).
inline Bytes16 NibbleCounts16(Bytes16 x) {
  const Bytes16 m2 = Splat(0x33);
  x = _mm_sub_epi8(x, _mm_and_si128(_mm_srli_epi16(x, 1), Splat(0x55)));
  return _mm_add_epi8(_mm_and_si128(x, m2), _mm_and_si128(_mm_srli_epi16(x, 2), m2));
}

// Quarter colour indices (n div 2, 0-8) of 32 pixels, one per nibble, from
// sixteen bytes of each of the block's four rows at `at`.
inline Bytes16 QuarterIndices16(const uint8_t* const* block, int at) {
  const Bytes16 a =
      _mm_add_epi8(NibbleCounts16(Load16(block[0] + at)), NibbleCounts16(Load16(block[1] + at)));
  const Bytes16 b =
      _mm_add_epi8(NibbleCounts16(Load16(block[2] + at)), NibbleCounts16(Load16(block[3] + at)));
  // (a + b) / 2 nibble by nibble, a and b at most 8 each.
  return _mm_add_epi8(_mm_and_si128(a, b),
                      _mm_and_si128(_mm_srli_epi16(_mm_xor_si128(a, b), 1), Splat(0x77)));
}

// Half counts (n, 0-4) of 32 pixels from sixteen bytes of each of the
// block's two rows at `at`: `even` holds the first and third pixel of each
// page byte (bits 6-4 and 2-0), `odd` the second and fourth.
inline void HalfCounts16(const uint8_t* const* block, int at, Bytes16& even, Bytes16& odd) {
  const Bytes16 m2 = Splat(0x33), m1 = Splat(0x55);
  Bytes16 x = Load16(block[0] + at), y = Load16(block[1] + at);
  x = _mm_sub_epi8(x, _mm_and_si128(_mm_srli_epi16(x, 1), m1));
  y = _mm_sub_epi8(y, _mm_and_si128(_mm_srli_epi16(y, 1), m1));
  even = _mm_add_epi8(_mm_and_si128(_mm_srli_epi16(x, 2), m2),
                      _mm_and_si128(_mm_srli_epi16(y, 2), m2));
  odd = _mm_add_epi8(_mm_and_si128(x, m2), _mm_and_si128(y, m2));
}

// Each 2-bit group's bit at the lower place of the group (bits 6, 4, 2, 0
// of each byte, the first pixel at bit 6) packed, sixteen bytes into eight
// in order.
inline Bytes16 CompressPairBits(Bytes16 x) {
  x = _mm_and_si128(_mm_or_si128(x, _mm_srli_epi16(x, 1)), Splat(0x33));
  x = _mm_and_si128(_mm_or_si128(x, _mm_srli_epi16(x, 2)), Splat(0x0F));
  // Each 16-bit lane's first byte's four pixels above its second's.
  return _mm_and_si128(_mm_or_si128(_mm_slli_epi16(x, 4), _mm_srli_epi16(x, 8)),
                       _mm_set1_epi16(0x00FF));
}

// The tile bytes of planes 1 to 3 (n's bits 0 to 2, colour index 2n) of 64
// output pixels at Half from sixteen bytes of each of the block's two rows
// read rightwards, the sums worked out bit-sliced for all pixels at once.
inline void HalfPlaneBytes16(const uint8_t* const* block, int at, uint8_t* plane1, uint8_t* plane2,
                             uint8_t* plane3) {
  const Bytes16 m1 = Splat(0x55);
  const Bytes16 a = Load16(block[0] + at), b = Load16(block[1] + at);
  const Bytes16 aLeft = _mm_and_si128(_mm_srli_epi16(a, 1), m1), aRight = _mm_and_si128(a, m1);
  const Bytes16 bLeft = _mm_and_si128(_mm_srli_epi16(b, 1), m1), bRight = _mm_and_si128(b, m1);
  const Bytes16 s0 = _mm_xor_si128(aLeft, aRight), s1 = _mm_and_si128(aLeft, aRight);
  const Bytes16 t0 = _mm_xor_si128(bLeft, bRight), t1 = _mm_and_si128(bLeft, bRight);
  const Bytes16 carry = _mm_and_si128(s0, t0);
  const Bytes16 n0 = _mm_xor_si128(s0, t0);
  const Bytes16 n1 = _mm_xor_si128(_mm_xor_si128(s1, t1), carry);
  const Bytes16 n2 = _mm_and_si128(s1, t1);  // only 2 + 2 carries into bit 2
  const Bytes16 low = _mm_packus_epi16(CompressPairBits(n0), CompressPairBits(n1));
  const Bytes16 high = _mm_packus_epi16(CompressPairBits(n2), _mm_setzero_si128());
  _mm_storel_epi64(reinterpret_cast<Bytes16*>(plane1), low);
  _mm_storel_epi64(reinterpret_cast<Bytes16*>(plane2), _mm_srli_si128(low, 8));
  _mm_storel_epi64(reinterpret_cast<Bytes16*>(plane3), high);
}

// The top bits of the sixteen bytes of x shifted left by kShift.
template <int kShift>
inline int TopBits(Bytes16 x) {
  return _mm_movemask_epi8(kShift == 0 ? x : _mm_slli_epi16(x, kShift));
}

// Full size, upside down: each output row is its page row's bytes from the
// right, every bit reversed, sixteen bytes at a time.
void DrawFullUpsideDownVector(int sx, int sy, int dx, int dy, int w, int h, int W, int H) {
  const int rowBytes = W / 8;
  StoreRows rows(rowBytes);
  uint8_t* out = platform::MachineVram().Plane(3) + dy * kBytesPerLine + dx / 8;
  const int bytes = w / 8;
  for (int i = 0; i < h; ++i, out += kBytesPerLine) {
    const uint8_t* in = rows.Row(H - 1 - sy - i) + rowBytes - 1 - sx / 8;
    int k = 0;
    for (; k + 16 <= bytes; k += 16) Store16(out + k, ReverseBits128(Load16(in - k - 15)));
    for (; k + 8 <= bytes; k += 8) {
      StoreLittleEndian64(out + k, ReverseBits64(LoadLittleEndian64(in - k - 7)));
    }
    for (; k < bytes; ++k) out[k] = kReversedBits[in[-k]];
  }
}

// Full size, turned: one page row per output column, sixteen columns at a
// time. Sixteen bytes of each of the sixteen page rows are loaded (each
// row's before the next store page may be mapped), a byte transpose brings
// each byte position's sixteen rows into one vector, and its top bits,
// shifted eight times, are the two VRAM bytes of eight output rows.
template <bool kLeft>
void DrawFullTurnedVector(int sx, int sy, int dx, int dy, int w, int h, int W, int H) {
  constexpr bool left = kLeft;
  const int rowBytes = W / 8;
  StoreRows rows(rowBytes);
  uint8_t* plane = platform::MachineVram().Plane(3);
  const int groups = h / 8;  // output rows in eights = page bytes per row
  const int chunks = (groups + 15) / 16;
  Bytes16 gathered[(kMaxDrawHeight / 8 + 15) / 16][16];
  // Turned left a chunk's load ends at its first byte, bpr - 1 - sy/8 - 16q.
  const int start = left ? rowBytes - 1 - sy / 8 - 15 : sy / 8;
  const int step = left ? -16 : 16;
  for (int c0 = 0; c0 < w; c0 += 16) {
    const int columns = w - c0 < 16 ? 8 : 16;
    GatherPassBlocks<1, kLeft, 16>(
        rows, rowBytes, sx, c0, columns == 16, H, [&](int i, const uint8_t* const* in) {
          const int slot = ColumnSlot(i);
          for (int q = 0, position = start; q < chunks; ++q, position += step) {
            gathered[q][slot] = in == nullptr ? _mm_setzero_si128() : Load16(in[0] + position);
          }
        });
    uint8_t* out = plane + dy * kBytesPerLine + (dx + c0) / 8;
    for (int q = 0; q < chunks; ++q) {
      TransposeBytes16(gathered[q]);
      for (int m = 0; m < 16; ++m) {
        // Byte m of the load: turned right the m-th byte read, turned left
        // the (15 - m)-th, whose bits run from the least significant.
        const int group = 16 * q + (left ? 15 - m : m);
        if (group >= groups) continue;
        Bytes16 v = gathered[q][m];
        uint8_t* at = out + 8 * group * kBytesPerLine;
        if (columns == 16) {
          for (int s = 0; s < 8; ++s, v = _mm_add_epi8(v, v)) {
            StoreMask(at + (left ? 7 - s : s) * kBytesPerLine, _mm_movemask_epi8(v));
          }
        } else {
          for (int s = 0; s < 8; ++s, v = _mm_add_epi8(v, v)) {
            at[(left ? 7 - s : s) * kBytesPerLine] = uint8_t(_mm_movemask_epi8(v));
          }
        }
      }
    }
  }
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

// The four planes' VRAM bytes of sixteen pixels whose colour indices are the
// low nibbles of v's bytes, byte 7 - j (and 15 - j) holding pixel j (8 + j).
inline void PlaneBytesOfIndices(Bytes16 v, PlaneRows& out, int k, bool swapped) {
  int masks[4] = {TopBits<7>(v), TopBits<6>(v), TopBits<5>(v), TopBits<4>(v)};
  for (int p = 0; p < 4; ++p) {
    const int mask = swapped ? __builtin_bswap16(uint16_t(masks[p])) : masks[p];
    StoreMask(out.bytes[p] + k, mask);
  }
}

// Half and Quarter, upright and upside down: one output row per block of f
// page rows. Sixteen page bytes of each block row at a time give the colour
// indices of 32 (Quarter) or 64 (Half) output pixels, one to a byte in the
// order the top-bit gathering wants; the row's tiles are kept plane by plane
// and written through the charger as one run.
template <int kFactor, bool kMirrored>
void DrawReducedStraightVector(int sx, int sy, int dx, int dy, int w, int h, int W, int H) {
  StoreRows rows(W / 8);
  platform::Grcg& grcg = platform::MachineGrcg();
  platform::Vram& vram = platform::MachineVram();
  TileWriteMode tileWrite;
  const int bytes = w / 8;
  constexpr int kOutPerLoad = 16 / kFactor;  // output bytes per sixteen page bytes
  PlaneRows tiles;
  std::memset(tiles.bytes[0], 0, sizeof tiles.bytes[0]);  // Half never sets index bit 0
  const Bytes16 low = Splat(0x0F), low3 = Splat(0x07);
  for (int v = 0; v < h; ++v) {
    // The block's top row; a block never straddles two store pages.
    const int top = kMirrored ? H - kFactor * (sy + v + 1) : kFactor * (sy + v);
    const uint8_t* block[kFactor];
    block[0] = rows.Row(top);
    for (int r = 1; r < kFactor; ++r) block[r] = block[0] + r * (W / 8);
    if (W / 8 < 16) {
      for (int r = 0; r < kFactor; ++r) block[r] = narrowRows.Copy(r, block[r], W / 8);
    }
    // Upright: the first page byte; mirrored: the last one, read leftwards,
    // so a load ends there.
    const int first = kMirrored ? (W - kFactor * sx) / 8 - 1 - 15 : kFactor * sx / 8;
    const int advance = kMirrored ? -16 : 16;
    for (int k = 0, at = first; k < bytes; k += kOutPerLoad, at += advance) {
      if constexpr (kFactor == 4) {
        const Bytes16 indices = QuarterIndices16(block, at);
        const Bytes16 high = _mm_and_si128(_mm_srli_epi16(indices, 4), low);
        const Bytes16 lows = _mm_and_si128(indices, low);
        if constexpr (kMirrored) {
          // Byte j of (high, low) interleaved is pixel 31 - j.
          PlaneBytesOfIndices(_mm_unpackhi_epi8(high, lows), tiles, k, true);
          PlaneBytesOfIndices(_mm_unpacklo_epi8(high, lows), tiles, k + 2, true);
        } else {
          // (low, high) interleaved holds each pixel pair reversed; reversing
          // the pairs of each half gives pixel 7 - j in byte j.
          auto reverse = [](Bytes16 x) {
            return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(0, 1, 2, 3)),
                                       _MM_SHUFFLE(0, 1, 2, 3));
          };
          PlaneBytesOfIndices(reverse(_mm_unpacklo_epi8(lows, high)), tiles, k, false);
          PlaneBytesOfIndices(reverse(_mm_unpackhi_epi8(lows, high)), tiles, k + 2, false);
        }
      } else {
        if constexpr (!kMirrored) {
          HalfPlaneBytes16(block, at, tiles.bytes[1] + k, tiles.bytes[2] + k, tiles.bytes[3] + k);
        } else {
          Bytes16 even, odd;
          HalfCounts16(block, at, even, odd);
          // The four pixels of each page byte, first to fourth.
          const Bytes16 p0 = _mm_and_si128(_mm_srli_epi16(even, 4), low3);
          const Bytes16 p1 = _mm_and_si128(_mm_srli_epi16(odd, 4), low3);
          const Bytes16 p2 = _mm_and_si128(even, low3);
          const Bytes16 p3 = _mm_and_si128(odd, low3);
          // Mirrored, with each page byte's pixels fourth to first and the
          // bytes in load order, byte j is pixel 63 - j. (Bit-slicing would
          // need every packed bit reversed, which costs more.)
          const Bytes16 a = _mm_unpacklo_epi8(p0, p1), b = _mm_unpacklo_epi8(p2, p3);
          const Bytes16 c = _mm_unpackhi_epi8(p0, p1), d = _mm_unpackhi_epi8(p2, p3);
          const Bytes16 quads[4] = {_mm_unpackhi_epi16(c, d), _mm_unpacklo_epi16(c, d),
                                    _mm_unpackhi_epi16(a, b), _mm_unpacklo_epi16(a, b)};
          // Colour index 2n: n's bits 0, 1, 2 to planes 1, 2, 3.
          for (int e = 0; e < 4; ++e) {
            const Bytes16 x = quads[e];
            const int masks[3] = {TopBits<7>(x), TopBits<6>(x), TopBits<5>(x)};
            for (int p = 1; p < 4; ++p) {
              StoreMask(tiles.bytes[p] + k + 2 * e, __builtin_bswap16(uint16_t(masks[p - 1])));
            }
          }
        }
      }
    }
    grcg.TileWritePlanes(vram, uint32_t((dy + v) * kBytesPerLine + dx / 8), tiles.planes, bytes);
  }
}

// The turned reduced members' tiles for a whole drawing, plane by plane, by
// output row and byte column: the charger writes VRAM from them row by row,
// each byte once.
// A pass of eight columns stores two bytes too, the second one past the
// region (and past the screen's last byte column).
uint8_t turnedPlanes[platform::kPlaneCount][kMaxDrawHeight][kBytesPerLine + 1];
const uint8_t kZeroTiles[kBytesPerLine] = {};

// The turned tiles' first h rows of `bytes` bytes into the region at (dx,
// dy), row by row through the charger; at Half plane 0 is all clear.
void WriteTurnedPlanes(int factor, int dx, int dy, int h, int bytes) {
  platform::Grcg& grcg = platform::MachineGrcg();
  platform::Vram& vram = platform::MachineVram();
  for (int j = 0; j < h; ++j) {
    const uint8_t* const planes[platform::kPlaneCount] = {
        factor == 2 ? kZeroTiles : turnedPlanes[0][j], turnedPlanes[1][j], turnedPlanes[2][j],
        turnedPlanes[3][j]};
    grcg.TileWritePlanes(vram, uint32_t((dy + j) * kBytesPerLine + dx / 8), planes, bytes);
  }
}

// The planes' bits of the colour indices in v's bytes for sixteen columns
// of output row `row`: plane 3 takes the bit kShift places below bit 7,
// each lower plane the bit below it, down to plane kLowest.
template <int kShift, int kLowest>
inline void StoreTurnedPlanes(Bytes16 v, int row, int column) {
  Bytes16 x = kShift == 0 ? v : _mm_slli_epi16(v, kShift);
  for (int p = platform::kPlaneCount - 1; p >= kLowest; --p, x = _mm_add_epi8(x, x)) {
    StoreMask(&turnedPlanes[p][row][column], _mm_movemask_epi8(x));
  }
}

// Half and Quarter, turned: one output column per block of f page rows,
// sixteen columns at a time. For each block sixteen page bytes of each of
// its rows give the colour indices of 32 (Quarter) or 64 (Half) output
// rows, loaded before the next store page may be mapped; a byte transpose
// brings each byte position's sixteen columns into one vector, whose top
// bits are the tile bytes of two output bytes.
template <int kFactor, bool kLeft>
void DrawReducedTurnedVector(int sx, int sy, int dx, int dy, int w, int h, int W, int H) {
  const int rowBytes = W / 8;
  StoreRows rows(rowBytes);
  TileWriteMode tileWrite;
  constexpr int kRowsPerChunk = 16 * 8 / kFactor;
  constexpr int kVectors = kFactor == 4 ? 1 : 2;  // per chunk and block
  const int chunks = (h + kRowsPerChunk - 1) / kRowsPerChunk;
  Bytes16 gathered[2 * ((kMaxDrawHeight + 63) / 64) > (kMaxDrawHeight + 31) / 32
                       ? 2 * ((kMaxDrawHeight + 63) / 64)
                       : (kMaxDrawHeight + 31) / 32][16];
  // The first page byte read: turned left a chunk's load ends there.
  const int start = kLeft ? (W - kFactor * sy) / 8 - 16 : kFactor * sy / 8;
  const int step = kLeft ? -16 : 16;
  const int columns = w & ~7;
  for (int c0 = 0; c0 < columns; c0 += 16) {
    GatherPassBlocks<kFactor, kLeft, 16>(
        rows, rowBytes, sx, c0, columns - c0 >= 16, H, [&](int i, const uint8_t* const* block) {
          const int slot = ColumnSlot(i);
          if (block == nullptr) {
            for (int q = 0; q < kVectors * chunks; ++q) gathered[q][slot] = _mm_setzero_si128();
            return;
          }
          for (int q = 0, at = start; q < chunks; ++q, at += step) {
            if constexpr (kFactor == 4) {
              gathered[q][slot] = QuarterIndices16(block, at);
            } else {
              HalfCounts16(block, at, gathered[2 * q][slot], gathered[2 * q + 1][slot]);
            }
          }
        });
    const int column = c0 / 8;
    for (int q = 0; q < kVectors * chunks; ++q) TransposeBytes16(gathered[q]);
    for (int q = 0; q < chunks; ++q) {
      for (int m = 0; m < 16; ++m) {
        // The page byte's place among those read: turned left the loads run
        // backwards and each byte's pixels from the least significant.
        const int u = 16 * q + (kLeft ? 15 - m : m);
        if constexpr (kFactor == 4) {
          const Bytes16 v = gathered[q][m];
          const int high = kLeft ? 2 * u + 1 : 2 * u, low = kLeft ? 2 * u : 2 * u + 1;
          // Index bits 0-3 to planes 0-3.
          if (high < h) StoreTurnedPlanes<0, 0>(v, high, column);
          if (low < h) StoreTurnedPlanes<4, 0>(v, low, column);
        } else {
          const Bytes16 even = gathered[2 * q][m], odd = gathered[2 * q + 1][m];
          // Pixels first to fourth of the page byte: even high, odd high,
          // even low, odd low; turned left fourth to first. Index 2n: n's
          // bits 0-2 to planes 1-3.
          const int r0 = 4 * u;
          const int rows4[4] = {kLeft ? r0 + 3 : r0, kLeft ? r0 + 2 : r0 + 1,
                                kLeft ? r0 + 1 : r0 + 2, kLeft ? r0 : r0 + 3};
          if (rows4[0] < h) StoreTurnedPlanes<1, 1>(even, rows4[0], column);
          if (rows4[1] < h) StoreTurnedPlanes<1, 1>(odd, rows4[1], column);
          if (rows4[2] < h) StoreTurnedPlanes<5, 1>(even, rows4[2], column);
          if (rows4[3] < h) StoreTurnedPlanes<5, 1>(odd, rows4[3], column);
        }
      }
    }
  }
  WriteTurnedPlanes(kFactor, dx, dy, h, columns / 8);
}

#if defined(QOB_AVX2_KERNELS)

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
inline void StoreMask32(uint8_t* p, uint32_t mask) {
  std::memcpy(p, &mask, sizeof mask);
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
QOB_AVX2 void DrawFullUprightAvx2(int sx, int sy, int dx, int dy, int w, int h, int W, int /*H*/) {
  const int rowBytes = W / 8;
  const int bytes = w / 8;
  if (bytes < 32) return DrawFullUpright(sx, sy, dx, dy, w, h, W);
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

// The tiles of the turned reduced views with the affine steps, by output
// row and pass of sixteen columns: the four planes' two bytes, plane by
// plane. Every row a pass's chunks reach has a place, drawn or not.
constexpr int kWordRows = (kMaxDrawHeight + 127) / 128 * 128;
uint64_t turnedPlaneWords[kWordRows][kBytesPerLine / 2];

// The eight plane bytes of two output rows of a pass from the affine step's
// 64-bit quarters of t (eight columns each): the low half of each lane to
// row `low`, the high half to `high`.
QOB_AVX2_GFNI inline void StorePassWords(Bytes32 t, int pass, int low0, int high0, int low1,
                                         int high1) {
  const __m128i lane0 = _mm256_castsi256_si128(t), lane1 = _mm256_extracti128_si256(t, 1);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&turnedPlaneWords[low0][pass]), lane0);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&turnedPlaneWords[high0][pass]),
                   _mm_unpackhi_epi64(lane0, lane0));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&turnedPlaneWords[low1][pass]), lane1);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&turnedPlaneWords[high1][pass]),
                   _mm_unpackhi_epi64(lane1, lane1));
}

// Half and Quarter, turned, with the affine bit-matrix step: as
// DrawReducedTurnedAvx2, with the columns in order in the transposed
// vectors. One affine step turns each 64-bit quarter (eight columns' values
// of two output rows) into the rows' eight plane bytes, and a byte shuffle
// gives each row's eight tile bytes of the pass; the rows are sorted into
// planes again before they are written.
template <int kFactor, bool kLeft>
QOB_AVX2_GFNI void DrawReducedTurnedGfni(int sx, int sy, int dx, int dy, int w, int h, int W,
                                         int H) {
  const int rowBytes = W / 8;
  StoreRows rows(rowBytes);
  platform::Grcg& grcg = platform::MachineGrcg();
  platform::Vram& vram = platform::MachineVram();
  TileWriteMode tileWrite;
  constexpr int kRowsPerChunk = 32 * 8 / kFactor;
  constexpr int kVectors = kFactor == 4 ? 1 : 2;  // per chunk and block
  const int chunks = (h + kRowsPerChunk - 1) / kRowsPerChunk;
  Bytes32 gathered[2 * ((kMaxDrawHeight + 127) / 128) > (kMaxDrawHeight + 63) / 64
                       ? 2 * ((kMaxDrawHeight + 127) / 128)
                       : (kMaxDrawHeight + 63) / 64][16];
  const int start = kLeft ? (W - kFactor * sy) / 8 - 32 : kFactor * sy / 8;
  const int step = kLeft ? -32 : 32;
  const int columns = w & ~7;
  // Byte j of the affine step's quarter takes bit j of the Quarter index
  // (planes 0-3 of the low nibble's row, then of the high nibble's); at
  // Half, colour index 2n, the count's bits 0-2 go to planes 1-3 and
  // plane 0 stays clear.
  const Bytes32 select =
      _mm256_set1_epi64x(kFactor == 4 ? 0x8040201008040201ll : 0x4020100004020100ll);
  // Byte 2p (2p + 1) of each half lane: plane p of the first (second) eight
  // columns.
  const Bytes32 byPlane = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 0,
                                           8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
  for (int c0 = 0; c0 < columns; c0 += 16) {
    GatherPassBlocks<kFactor, kLeft, 32>(
        rows, rowBytes, sx, c0, columns - c0 >= 16, H,
        [&](int i, const uint8_t* const* block) QOB_AVX2_GFNI {
          if (block == nullptr) {
            for (int q = 0; q < kVectors * chunks; ++q) gathered[q][i] = _mm256_setzero_si256();
            return;
          }
          for (int q = 0, at = start; q < chunks; ++q, at += step) {
            if constexpr (kFactor == 4) {
              gathered[q][i] = QuarterIndices32(block, at);
            } else {
              HalfCounts32(block, at, gathered[2 * q][i], gathered[2 * q + 1][i]);
            }
          }
        });
    const int pass = c0 / 16;
    for (int q = 0; q < kVectors * chunks; ++q) TransposeBytes32(gathered[q]);
    auto planeWords = [&](Bytes32 v) QOB_AVX2_GFNI {
      return _mm256_shuffle_epi8(_mm256_gf2p8affine_epi64_epi8(select, v, 0), byPlane);
    };
    for (int q = 0; q < chunks; ++q) {
      for (int m = 0; m < 16; ++m) {
        const int u0 = 32 * q + (kLeft ? 31 - m : m);
        const int u1 = 32 * q + (kLeft ? 15 - m : 16 + m);
        if constexpr (kFactor == 4) {
          // The high nibbles' row comes first turned right, second turned
          // left.
          StorePassWords(planeWords(gathered[q][m]), pass, kLeft ? 2 * u0 : 2 * u0 + 1,
                         kLeft ? 2 * u0 + 1 : 2 * u0, kLeft ? 2 * u1 : 2 * u1 + 1,
                         kLeft ? 2 * u1 + 1 : 2 * u1);
        } else {
          // Pixels first to fourth of the page byte (turned left fourth to
          // first): even high, odd high, even low, odd low.
          const int r0 = 4 * u0, r1 = 4 * u1;
          StorePassWords(planeWords(gathered[2 * q][m]), pass, kLeft ? r0 + 1 : r0 + 2,
                         kLeft ? r0 + 3 : r0, kLeft ? r1 + 1 : r1 + 2, kLeft ? r1 + 3 : r1);
          StorePassWords(planeWords(gathered[2 * q + 1][m]), pass, kLeft ? r0 : r0 + 3,
                         kLeft ? r0 + 2 : r0 + 1, kLeft ? r1 : r1 + 3, kLeft ? r1 + 2 : r1 + 1);
        }
      }
    }
  }
  // Four passes at a time: the plane words of each lane's two passes side
  // by side, then plane p's eight bytes in quarter p.
  const Bytes32 wordsByPlane =
      _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3, 10,
                       11, 4, 5, 12, 13, 6, 7, 14, 15);
  const Bytes32 quarters = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const int passes = (columns + 15) / 16;
  PlaneRows tiles;
  for (int j = 0; j < h; ++j) {
    const uint64_t* words = turnedPlaneWords[j];
    for (int g = 0; g < passes; g += 4) {
      const Bytes32 x = _mm256_permutevar8x32_epi32(
          _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const Bytes32*>(words + g)),
                              wordsByPlane),
          quarters);
      const __m128i low = _mm256_castsi256_si128(x), high = _mm256_extracti128_si256(x, 1);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(tiles.bytes[0] + 2 * g), low);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(tiles.bytes[1] + 2 * g),
                       _mm_unpackhi_epi64(low, low));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(tiles.bytes[2] + 2 * g), high);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(tiles.bytes[3] + 2 * g),
                       _mm_unpackhi_epi64(high, high));
    }
    grcg.TileWritePlanes(vram, uint32_t((dy + j) * kBytesPerLine + dx / 8), tiles.planes,
                         columns / 8);
  }
}

// Quarter, upright and upside down, with the GFNI affine step: 64 pixels'
// colour indices, one per byte in page order, become eight pixels' plane
// bytes per 64-bit quarter (upside down, a second step reverses each byte's
// bits), and two byte moves sort them into each plane's eight VRAM bytes.
template <bool kMirrored>
QOB_AVX2_GFNI void DrawQuarterStraightGfni(int sx, int sy, int dx, int dy, int w, int h, int W,
                                           int H) {
  StoreRows rows(W / 8);
  platform::Grcg& grcg = platform::MachineGrcg();
  platform::Vram& vram = platform::MachineVram();
  TileWriteMode tileWrite;
  const int bytes = w / 8;
  PlaneRows tiles;
  const Bytes32 low = Splat32(0x0F);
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
    const int top = kMirrored ? H - 4 * (sy + v + 1) : 4 * (sy + v);
    const uint8_t* block[4];
    block[0] = rows.Row(top);
    for (int r = 1; r < 4; ++r) block[r] = block[0] + r * (W / 8);
    if (W / 8 < 32) {
      for (int r = 0; r < 4; ++r) block[r] = narrowRows.Copy(r, block[r], W / 8);
    }
    for (int k = 0, at = start; k < bytes; k += 8, at += advance) {
      const Bytes32 indices = QuarterIndices32(block, at);
      const Bytes32 high = _mm256_and_si256(_mm256_srli_epi16(indices, 4), low);
      const Bytes32 lows = _mm256_and_si256(indices, low);
      // Lane 0 of the low unpacking holds page pixels 0-15, of the high one
      // pixels 16-31; lane 1 the next 32.
      Bytes32 planes = _mm256_or_si256(
          _mm256_gf2p8affine_epi64_epi8(selectFirst, _mm256_unpacklo_epi8(high, lows), 0),
          _mm256_gf2p8affine_epi64_epi8(selectSecond, _mm256_unpackhi_epi8(high, lows), 0));
      if constexpr (kMirrored) planes = _mm256_gf2p8affine_epi64_epi8(planes, reverseBits, 0);
      const Bytes32 x = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(planes, byPlane), quarters);
      const __m128i first = _mm256_castsi256_si128(x), second = _mm256_extracti128_si256(x, 1);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(tiles.bytes[0] + k), first);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(tiles.bytes[1] + k),
                       _mm_unpackhi_epi64(first, first));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(tiles.bytes[2] + k), second);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(tiles.bytes[3] + k),
                       _mm_unpackhi_epi64(second, second));
    }
    grcg.TileWritePlanes(vram, uint32_t((dy + v) * kBytesPerLine + dx / 8), tiles.planes, bytes);
  }
}

// The 64-byte kernels.

// Full size, turned, 64 output columns (page rows) at a time.

// GCC 12's 512-bit intrinsics leave their unused result operand undefined
// in a way its own uninitialised-use analysis reports.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

// An 8 x 8 matrix of 64-bit words transposed: word c of r[i] becomes word i
// of r[c].
QOB_AVX512 inline void TransposeWords8x8(__m512i* r) {
  __m512i t[8], u[8];
  for (int i = 0; i < 8; i += 2) {
    t[i] = _mm512_unpacklo_epi64(r[i], r[i + 1]);
    t[i + 1] = _mm512_unpackhi_epi64(r[i], r[i + 1]);
  }
  // Lanes 0 and 2 of two unpackings, and lanes 1 and 3.
  for (int i = 0; i < 8; i += 4) {
    u[i] = _mm512_shuffle_i64x2(t[i], t[i + 2], 0x88);
    u[i + 1] = _mm512_shuffle_i64x2(t[i], t[i + 2], 0xDD);
    u[i + 2] = _mm512_shuffle_i64x2(t[i + 1], t[i + 3], 0x88);
    u[i + 3] = _mm512_shuffle_i64x2(t[i + 1], t[i + 3], 0xDD);
  }
  r[0] = _mm512_shuffle_i64x2(u[0], u[4], 0x88);
  r[4] = _mm512_shuffle_i64x2(u[0], u[4], 0xDD);
  r[2] = _mm512_shuffle_i64x2(u[1], u[5], 0x88);
  r[6] = _mm512_shuffle_i64x2(u[1], u[5], 0xDD);
  r[1] = _mm512_shuffle_i64x2(u[2], u[6], 0x88);
  r[5] = _mm512_shuffle_i64x2(u[2], u[6], 0xDD);
  r[3] = _mm512_shuffle_i64x2(u[3], u[7], 0x88);
  r[7] = _mm512_shuffle_i64x2(u[3], u[7], 0xDD);
}

// The byte permute of eight rows' 8 x 8 byte blocks: eight 64-bit words, each
// eight page bytes of one row, become eight words of one byte position each
// (byte i of word b from byte b of word i; turned left the bytes of each word
// in the opposite order).
constexpr std::array<uint8_t, 64> TurnedRowBlocks(bool left) {
  std::array<uint8_t, 64> order{};
  for (int b = 0; b < 8; ++b) {
    for (int i = 0; i < 8; ++i) order[8 * b + i] = uint8_t(8 * i + (left ? 7 - b : b));
  }
  return order;
}

// The two-vector byte permute from the transposed bit blocks of 128 output
// columns to four output rows of sixteen VRAM bytes, one to a lane: word g of
// each vector holds byte column g (of the first 64 columns or the next) of
// eight output rows, byte j holding row 7 - j turned right, row j turned
// left; `half` 0 gives rows 0-3, 1 rows 4-7.
constexpr std::array<uint8_t, 64> TurnedOutputRows(int half, bool left) {
  std::array<uint8_t, 64> order{};
  for (int t = 0; t < 4; ++t) {
    const int row = 4 * half + t;
    for (int g = 0; g < 16; ++g) {
      order[16 * t + g] = uint8_t((g & 8) * 8 + 8 * (g & 7) + (left ? row : 7 - row));
    }
  }
  return order;
}

// Full size, turned, with 64-byte vectors, 128 output columns (page rows) at
// a time: each page row's bytes of the region in one masked load (a drawing
// has at most fifty), eight rows at a time exchanged as 8 x 8 words and
// permuted into 8 x 8 byte blocks, byte position by byte position; a second
// word exchange across eight groups of rows brings a page byte's 64 rows into
// one vector, an affine step transposes its eight bit blocks, and a byte
// permute of two such vectors gives four output rows of sixteen VRAM bytes.
template <bool kLeft>
QOB_AVX512 void DrawFullTurnedAvx512(int sx, int sy, int dx, int dy, int w, int h, int W, int H) {
  static_assert(kMaxDrawHeight / 8 <= 64);
  constexpr int kColumns = 128;
  const int rowBytes = W / 8;
  StoreRows rows(rowBytes);
  uint8_t* plane = platform::MachineVram().Plane(3);
  const int groups = h / 8;  // output rows in eights = page bytes per row
  const int words = (groups + 7) / 8;
  // Turned left the bytes are read leftwards from bpr - 1 - sy/8: the load
  // ends there, which lands in the vector's last byte.
  const uint64_t used = groups == 64 ? ~0ull : (1ull << groups) - 1;
  const __mmask64 load = kLeft ? used << (64 - groups) : used;
  const int start = kLeft ? rowBytes - sy / 8 - 64 : sy / 8;
  static constexpr std::array<uint8_t, 64> kRowBlocks = TurnedRowBlocks(kLeft);
  static constexpr std::array<uint8_t, 64> kFirstRows = TurnedOutputRows(0, kLeft);
  static constexpr std::array<uint8_t, 64> kLastRows = TurnedOutputRows(1, kLeft);
  const __m512i rowBlocks = _mm512_loadu_si512(kRowBlocks.data());
  const __m512i firstRows = _mm512_loadu_si512(kFirstRows.data());
  const __m512i lastRows = _mm512_loadu_si512(kLastRows.data());
  // As matrix of the affine step, each word's bytes give result byte j the
  // bits j of the eight bytes, byte i's in bit 7 - i.
  const __m512i select = _mm512_set1_epi64(static_cast<long long>(0x8040201008040201ull));
  for (int c0 = 0; c0 < w; c0 += kColumns) {
    const int bytes = std::min(w - c0, kColumns) / 8;  // VRAM bytes per output row
    const int halves = bytes > 8 ? 2 : 1;
    __m512i blocks[8][kColumns / 8];  // [word of the row][group of eight rows]
    for (int g = 0; g < 8 * halves; ++g) {
      if (g >= bytes) {
        for (int k = 0; k < words; ++k) blocks[k][g] = _mm512_setzero_si512();
        continue;
      }
      __m512i r[8];
      for (int i = 0; i < 8; ++i) {
        const int c = c0 + 8 * g + i;
        r[i] = _mm512_maskz_loadu_epi8(load, rows.Row(kLeft ? sx + c : H - 1 - sx - c) + start);
      }
      TransposeWords8x8(r);
      for (int k = 0; k < words; ++k) {
        blocks[k][g] = _mm512_permutexvar_epi8(rowBlocks, r[kLeft ? 7 - k : k]);
      }
    }
    uint8_t* out = plane + dy * kBytesPerLine + (dx + c0) / 8;
    const __mmask16 columns = __mmask16((1u << bytes) - 1);
    for (int k = 0; k < words; ++k) {
      TransposeWords8x8(blocks[k]);
      if (halves == 2) TransposeWords8x8(blocks[k] + 8);
      for (int b = 0; b < 8 && 8 * k + b < groups; ++b) {
        const __m512i first = _mm512_gf2p8affine_epi64_epi8(select, blocks[k][b], 0);
        const __m512i second = halves == 2
                                   ? _mm512_gf2p8affine_epi64_epi8(select, blocks[k][8 + b], 0)
                                   : _mm512_setzero_si512();
        const __m512i v[2] = {_mm512_permutex2var_epi8(first, firstRows, second),
                              _mm512_permutex2var_epi8(first, lastRows, second)};
        uint8_t* at = out + 8 * (8 * k + b) * kBytesPerLine;
        for (int q = 0; q < 2; ++q) {
          const __m128i lanes[4] = {
              _mm512_castsi512_si128(v[q]), _mm512_extracti32x4_epi32(v[q], 1),
              _mm512_extracti32x4_epi32(v[q], 2), _mm512_extracti32x4_epi32(v[q], 3)};
          for (int t = 0; t < 4; ++t, at += kBytesPerLine) {
            if (bytes == 16) {
              _mm_storeu_si128(reinterpret_cast<__m128i*>(at), lanes[t]);
            } else {
              _mm_mask_storeu_epi8(at, columns, lanes[t]);
            }
          }
        }
      }
    }
  }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The reduced upright and upside-down views on 64-byte vectors. Each step
// takes 64 page bytes of every block row, loaded under a mask of the bytes
// the region uses (masked-off bytes are not read, so a load may reach past
// the row or the store page's window), and gives whole VRAM bytes of each
// plane, kept in the row's tiles until the row is written.

// A byte mask of the `count` (0 to 64) bytes of a load that the step uses:
// the first ones, or (reading leftwards) the last ones.
inline uint64_t StraightLoadMask(int count, bool mirrored) {
  if (count >= 64) return ~0ull;
  return mirrored ? ~0ull << (64 - count) : (1ull << count) - 1;
}

// The block counts (n, 0 to 16) of the 128 pixels of 64 page bytes of each
// of a Quarter block's four rows: `highs` of each byte's high nibble (the
// first pixel upright), `lows` of its low nibble. Rows are paired with their
// nibbles exchanged, so that one byte count covers one nibble of two rows.
QOB_AVX512 inline void QuarterCounts64(const uint8_t* const* block, int at, uint64_t mask,
                                       __m512i& highs, __m512i& lows) {
  const __m512i swap = _mm512_set1_epi64(0x1020408001020408ll);  // nibbles exchanged
  const __m512i lowNibbles = _mm512_set1_epi8(0x0F), highNibbles = _mm512_set1_epi8(char(0xF0));
  highs = lows = _mm512_setzero_si512();
  for (int r = 0; r < 4; r += 2) {
    const __m512i x = _mm512_maskz_loadu_epi8(mask, block[r] + at);
    const __m512i y =
        _mm512_gf2p8affine_epi64_epi8(_mm512_maskz_loadu_epi8(mask, block[r + 1] + at), swap, 0);
    // (c ? a : b) bit by bit: 0xE4.
    lows = _mm512_add_epi8(lows,
                           _mm512_popcnt_epi8(_mm512_ternarylogic_epi64(x, y, lowNibbles, 0xE4)));
    highs = _mm512_add_epi8(highs,
                            _mm512_popcnt_epi8(_mm512_ternarylogic_epi64(x, y, highNibbles, 0xE4)));
  }
}

// The mask of a 64-byte vector's first n bytes, 0 <= n <= 64.
constexpr uint64_t FirstBytes(int n) {
  return n >= 64 ? ~0ull : (1ull << n) - 1;
}

// A row of tile bytes (at most a VRAM line) into VRAM inline in the kernel,
// instead of a copy call per plane and row: by plain moves of 64, 32, 16 or
// 8 bytes, the last one overlapping the one before (masked stores are slow
// on some processors).
struct CopyRow512 {
  QOB_AVX512 void operator()(uint8_t* to, const uint8_t* from, int count) const {
    if (count >= 64) {
      for (int k = 0; k < count - 64; k += 64) {
        _mm512_storeu_si512(to + k, _mm512_loadu_si512(from + k));
      }
      _mm512_storeu_si512(to + count - 64, _mm512_loadu_si512(from + count - 64));
    } else if (count >= 32) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), Load32(from));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + count - 32), Load32(from + count - 32));
    } else if (count >= 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), Load16(from));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + count - 16), Load16(from + count - 16));
    } else {
      std::memcpy(to, from, size_t(count));
    }
  }
};

// Asks for the same bytes of the next block's rows, `ahead` bytes on in the
// walk's direction, while this block is worked on: the caches' own
// prefetching keeps up with one long stream of bytes, not with the blocks'
// several short ones. A prefetch never faults; an address past the store
// page's window (the next block on another store page) only fetches nothing
// of use.
template <int kRows>
QOB_AVX512 inline void PrefetchNextBlock(const uint8_t* const* block, int at, ptrdiff_t ahead) {
  for (int r = 0; r < kRows; ++r) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(block[r]) + uintptr_t(at + ahead);
    _mm_prefetch(reinterpret_cast<const char*>(address), _MM_HINT_T0);
  }
}

// Quarter, upright and upside down: 64 page bytes of each block row give
// sixteen output bytes of every plane. Two byte permutes of the counts give
// one pixel a byte, the eight pixels of an output byte in display order in
// each 64-bit group (groups 0-7 of the step, then 8-15, a group being four
// page bytes); the affine step takes bit p + 1 of each (bit p of the colour
// index n div 2) into byte p of the group as plane p's VRAM byte, and a
// third permute sorts the bytes into sixteen per plane.
template <bool kMirrored>
QOB_AVX512 void DrawQuarterStraightAvx512(int sx, int sy, int dx, int dy, int w, int h, int W,
                                          int H) {
  StoreRows rows(W / 8);
  platform::Grcg& grcg = platform::MachineGrcg();
  platform::Vram& vram = platform::MachineVram();
  TileWriteMode tileWrite;
  const int bytes = w / 8;
  PlaneRows tiles;
  const __m512i select = _mm512_set1_epi64(0x0000000010080402ll);
  // Of the 128 bytes of two vectors, byte i of the first is i, of the
  // second 64 + i. Pixel i of group g: upright the high nibble's (from
  // `highs`) of page byte 4g + i / 2 for even i, the low one's after it;
  // upside down from page byte 4g + 3 - i / 2, the low nibble's first.
  alignas(64) uint8_t pixels[2][64];
  for (int g = 0; g < 16; ++g) {
    for (int i = 0; i < 8; ++i) {
      const int byte = kMirrored ? 4 * g + 3 - i / 2 : 4 * g + i / 2;
      const bool high = kMirrored ? i % 2 == 1 : i % 2 == 0;
      pixels[g / 8][8 * (g % 8) + i] = uint8_t(high ? byte : 64 + byte);
    }
  }
  const __m512i pixels0 = _mm512_load_si512(pixels[0]), pixels1 = _mm512_load_si512(pixels[1]);
  // Plane p's byte o comes from group o, upside down from group 15 - o.
  alignas(64) uint8_t order[64];
  for (int p = 0; p < 4; ++p) {
    for (int o = 0; o < 16; ++o) order[16 * p + o] = uint8_t(8 * (kMirrored ? 15 - o : o) + p);
  }
  const __m512i byPlane = _mm512_load_si512(order);
  // Upright a load starts at the first page byte; upside down it ends at it.
  const int start = kMirrored ? (W - 4 * sx) / 8 - 64 : 4 * sx / 8;
  const int advance = kMirrored ? -64 : 64;
  for (int v = 0; v < h; ++v) {
    const int top = kMirrored ? H - 4 * (sy + v + 1) : 4 * (sy + v);
    const uint8_t* block[4];
    block[0] = rows.Row(top);
    for (int r = 1; r < 4; ++r) block[r] = block[0] + r * (W / 8);
    for (int k = 0, at = start; k < bytes; k += 16, at += advance) {
      PrefetchNextBlock<4>(block, at, kMirrored ? -4 * (W / 8) : 4 * (W / 8));
      __m512i highs, lows;
      QuarterCounts64(block, at, StraightLoadMask(4 * (bytes - k), kMirrored), highs, lows);
      const __m512i planes = _mm512_permutex2var_epi8(
          _mm512_gf2p8affine_epi64_epi8(select, _mm512_permutex2var_epi8(highs, pixels0, lows), 0),
          byPlane,
          _mm512_gf2p8affine_epi64_epi8(select, _mm512_permutex2var_epi8(highs, pixels1, lows), 0));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(tiles.bytes[0] + k),
                       _mm512_maskz_extracti32x4_epi32(0xF, planes, 0));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(tiles.bytes[1] + k),
                       _mm512_maskz_extracti32x4_epi32(0xF, planes, 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(tiles.bytes[2] + k),
                       _mm512_maskz_extracti32x4_epi32(0xF, planes, 2));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(tiles.bytes[3] + k),
                       _mm512_maskz_extracti32x4_epi32(0xF, planes, 3));
    }
    grcg.TileWritePlanes(vram, uint32_t((dy + v) * kBytesPerLine + dx / 8), tiles.planes, bytes,
                         CopyRow512());
  }
}

// The matrix of an affine step that moves bit source(i) of each byte to
// bit i.
template <typename Source>
constexpr uint64_t BitMoves(Source source) {
  uint64_t matrix = 0;
  for (int i = 0; i < 8; ++i) matrix |= uint64_t(1u << source(i)) << (8 * (7 - i));
  return matrix;
}

// Half, upright and upside down: 64 page bytes of each of the block's two
// rows give 32 output bytes of planes 1 to 3 (colour index 2n, n's bits 0
// to 2). Two affine steps per row split each page byte's four 2-bit groups
// into the nibbles of two bytes, the groups' left bits in one nibble and
// their right bits in the other (and the other way round in the second
// byte), each nibble's bits in display order; the counts are then added
// bit-sliced, four pixels to a nibble, both nibbles of a byte alike. An
// output byte is a nibble of each of two page bytes: a shift by a byte and a
// bit select make it, plane 1's in the even bytes and plane 2's in the odd
// ones of one vector, plane 3's in the even bytes of another, and a byte
// permute of each sorts them into 32 per plane.
template <bool kMirrored>
QOB_AVX512 void DrawHalfStraightAvx512(int sx, int sy, int dx, int dy, int w, int h, int W, int H) {
  StoreRows rows(W / 8);
  platform::Grcg& grcg = platform::MachineGrcg();
  platform::Vram& vram = platform::MachineVram();
  TileWriteMode tileWrite;
  const int bytes = w / 8;
  PlaneRows tiles;
  std::memset(tiles.bytes[0], 0, sizeof tiles.bytes[0]);  // Half never sets index bit 0
  // Pixel m of a page byte (0 the first shown) is the 2-bit group at bits
  // 7 - 2m and 6 - 2m, upside down at 2m + 1 and 2m; it goes to bits 7 - m
  // and 3 - m.
  auto leftBit = [](int m) { return kMirrored ? 2 * m + 1 : 7 - 2 * m; };
  auto rightBit = [](int m) { return kMirrored ? 2 * m : 6 - 2 * m; };
  const __m512i split = _mm512_set1_epi64(
      int64_t(BitMoves([=](int i) { return i >= 4 ? leftBit(7 - i) : rightBit(3 - i); })));
  const __m512i splitSwapped = _mm512_set1_epi64(
      int64_t(BitMoves([=](int i) { return i >= 4 ? rightBit(7 - i) : leftBit(3 - i); })));
  // In each 16-bit word (page bytes 2w and 2w + 1) the nibble of the byte
  // shown first goes to the high half of the output byte: upright the low
  // byte's, upside down the high byte's. `lowByte` selects, for an output
  // byte in the word's low byte, the bits taken in place (the rest come
  // from the word shifted down by 8); `highByte`, for one in its high byte,
  // the bits taken in place (the rest from the word shifted up by 8).
  const __m512i lowByte = _mm512_set1_epi16(kMirrored ? 0x000F : 0x00F0);
  const __m512i highByte = _mm512_set1_epi16(kMirrored ? 0xF000 : 0x0F00);
  // Output byte o is word o, upside down word 31 - o: plane 1 from its low
  // byte, plane 2 from its high one (and plane 3 from the low byte of the
  // other vector).
  alignas(64) uint8_t order[64];
  for (int o = 0; o < 32; ++o) {
    const int word = kMirrored ? 31 - o : o;
    order[o] = uint8_t(2 * word);
    order[32 + o] = uint8_t(2 * word + 1);
  }
  const __m512i byPlane = _mm512_load_si512(order);
  const int start = kMirrored ? (W - 2 * sx) / 8 - 64 : 2 * sx / 8;
  const int advance = kMirrored ? -64 : 64;
  for (int v = 0; v < h; ++v) {
    const uint8_t* block[2];
    block[0] = rows.Row(kMirrored ? H - 2 * (sy + v + 1) : 2 * (sy + v));
    block[1] = block[0] + W / 8;
    for (int k = 0, at = start; k < bytes; k += 32, at += advance) {
      PrefetchNextBlock<2>(block, at, kMirrored ? -2 * (W / 8) : 2 * (W / 8));
      const uint64_t mask = StraightLoadMask(2 * (bytes - k), kMirrored);
      const __m512i a = _mm512_maskz_loadu_epi8(mask, block[0] + at);
      const __m512i b = _mm512_maskz_loadu_epi8(mask, block[1] + at);
      // Each pixel's two bits of the first row in the same place of a and
      // a2 (s = s1 s0 their sum), of the second row in b and b2 (t = t1 t0).
      const __m512i a1 = _mm512_gf2p8affine_epi64_epi8(a, split, 0);
      const __m512i a2 = _mm512_gf2p8affine_epi64_epi8(a, splitSwapped, 0);
      const __m512i b1 = _mm512_gf2p8affine_epi64_epi8(b, split, 0);
      const __m512i b2 = _mm512_gf2p8affine_epi64_epi8(b, splitSwapped, 0);
      const __m512i s0 = _mm512_xor_si512(a1, a2), t0 = _mm512_xor_si512(b1, b2);
      const __m512i t1 = _mm512_and_si512(b1, b2);
      const __m512i n0 = _mm512_xor_si512(s0, t0);
      // s1 ^ t1 ^ (s0 & t0); s1 = a1 & a2.
      const __m512i n1 =
          _mm512_xor_si512(_mm512_ternarylogic_epi64(a1, a2, t1, 0x6A), _mm512_and_si512(s0, t0));
      const __m512i n2 = _mm512_ternarylogic_epi64(a1, a2, t1, 0x80);  // s1 & t1
      // (c ? a : b) bit by bit: 0xE4.
      const __m512i first = _mm512_mask_blend_epi8(
          0xAAAAAAAAAAAAAAAAull,
          _mm512_ternarylogic_epi64(n0, _mm512_srli_epi16(n0, 8), lowByte, 0xE4),
          _mm512_ternarylogic_epi64(n1, _mm512_slli_epi16(n1, 8), highByte, 0xE4));
      const __m512i third = _mm512_ternarylogic_epi64(n2, _mm512_srli_epi16(n2, 8), lowByte, 0xE4);
      const __m512i planes = _mm512_maskz_permutexvar_epi8(~__mmask64(0), byPlane, first);
      const __m512i last = _mm512_maskz_permutexvar_epi8(~__mmask64(0), byPlane, third);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(tiles.bytes[1] + k),
                          _mm512_maskz_extracti64x4_epi64(0xFF, planes, 0));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(tiles.bytes[2] + k),
                          _mm512_maskz_extracti64x4_epi64(0xFF, planes, 1));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(tiles.bytes[3] + k),
                          _mm512_maskz_extracti64x4_epi64(0xFF, last, 0));
    }
    grcg.TileWritePlanes(vram, uint32_t((dy + v) * kBytesPerLine + dx / 8), tiles.planes, bytes,
                         CopyRow512());
  }
}

// Half and Quarter, upright and upside down.
template <int kFactor, bool kMirrored>
QOB_AVX512 void DrawReducedStraightAvx512(int sx, int sy, int dx, int dy, int w, int h, int W,
                                          int H) {
  if constexpr (kFactor == 4) {
    DrawQuarterStraightAvx512<kMirrored>(sx, sy, dx, dy, w, h, W, H);
  } else {
    DrawHalfStraightAvx512<kMirrored>(sx, sy, dx, dy, w, h, W, H);
  }
}

// Full size, upside down, 64 bytes at a time: the chunk's page bytes, read
// leftwards from the row's end, by one masked load (bytes outside the row
// are neither read nor written), one byte permute into the opposite order
// and one affine step reversing each byte's bits.
QOB_AVX512 void DrawFullUpsideDownAvx512(int sx, int sy, int dx, int dy, int w, int h, int W,
                                         int H) {
  const int rowBytes = W / 8;
  StoreRows rows(rowBytes);
  uint8_t* out = platform::MachineVram().Plane(3) + dy * kBytesPerLine + dx / 8;
  const int bytes = w / 8;
  const __m512i reversed = _mm512_set_epi8(
      0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
      26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48,
      49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63);
  const __m512i reverseBits = _mm512_set1_epi64(static_cast<long long>(0x8040201008040201ull));
  for (int i = 0; i < h; ++i, out += kBytesPerLine) {
    // The chunk at k ends (leftwards) at page byte `last` - k.
    const uint8_t* last = rows.Row(H - 1 - sy - i) + rowBytes - 1 - sx / 8;
    for (int k = 0; k < bytes; k += 64) {
      const int n = std::min(64, bytes - k);
      // Byte t of the load is page byte last - k - 63 + t; the top n are
      // the chunk's.
      const __mmask64 top = ~FirstBytes(64 - n);
      const __m512i page = _mm512_maskz_loadu_epi8(top, last - k - 63);
      const __m512i turned = _mm512_gf2p8affine_epi64_epi8(
          _mm512_maskz_permutexvar_epi8(~__mmask64(0), reversed, page), reverseBits, 0);
      _mm512_mask_storeu_epi8(out + k, FirstBytes(n), turned);
    }
  }
}

// Half and Quarter, turned, on 64-byte vectors. For each output column
// (block of f page rows) 64 bytes of colour indices, two output rows to a
// byte (a nibble each), give 128 output rows: a unit. Units of 64 columns
// are turned into plane bytes by three transposes of 8 x 8 64-bit words,
// each with the bytes of each word exchanged too where it pays: the first
// brings each word's eight columns together for the affine step, which
// gives the eight plane bytes of two output rows; the second brings the
// eight byte columns of the 64 together; the third, when every column is
// done, each plane row's words.

// The units of a drawing and the column passes of 64.
constexpr int kTurnedUnits512 = (kMaxDrawHeight + 127) / 128;
constexpr int kTurnedPasses512 = (kBytesPerLine + 7) / 8;

// The indices of the units of one pass, by unit and column.
__m512i turnedIndices512[kTurnedUnits512][64];
// The affine step's words of one unit of a pass, by the unit's byte eights
// and the pass's byte columns.
__m512i turnedWords512[8][8];
// Every unit's plane bytes, by unit byte and pass: word e (planes 0-3 of the
// low nibbles' row, then of the high nibbles') holds the pass's eight byte
// columns.
__m512i turnedPasses512[kTurnedUnits512][64][kTurnedPasses512];

// Word indices of the two-source permutes that exchange bit `bit` of the
// register number with bit `bit` of the word number: `upper` gives the
// register with that bit set.
constexpr std::array<int64_t, 8> TurnedWordLevel512(int bit, bool upper) {
  std::array<int64_t, 8> index{};
  for (int j = 0; j < 8; ++j) {
    const int from = ((j >> bit) & 1) * 8 + (j & ~(1 << bit));
    index[size_t(j)] = from + (upper ? 1 << bit : 0);
  }
  return index;
}
// The last of the three exchanges with each word's bytes transposed as well
// (byte 8i + c from byte 8c + i).
constexpr std::array<uint8_t, 64> TurnedByteLevel512(bool upper) {
  std::array<uint8_t, 64> index{};
  for (int p = 0; p < 64; ++p) {
    const int c = p & 7, i = p >> 3;
    index[size_t(p)] = uint8_t((c >> 2) * 64 + 8 * ((c & 3) + (upper ? 4 : 0)) + i);
  }
  return index;
}
template <typename T>
QOB_AVX512 inline __m512i TurnedIndex512(const std::array<T, 64 / sizeof(T)>& index) {
  return _mm512_loadu_si512(index.data());
}

// Eight registers as an 8 x 8 matrix of 64-bit words, transposed: word j of
// r[i] goes to word i of r[j]. With `kBytes` each word's 8 x 8 bytes are
// transposed too.
template <bool kBytes>
QOB_AVX512 inline void TransposeWords512(__m512i* r) {
  static constexpr std::array<int64_t, 8> kLevels[2][2] = {
      {TurnedWordLevel512(0, false), TurnedWordLevel512(0, true)},
      {TurnedWordLevel512(1, false), TurnedWordLevel512(1, true)}};
  static constexpr std::array<int64_t, 8> kLastWords[2] = {TurnedWordLevel512(2, false),
                                                           TurnedWordLevel512(2, true)};
  static constexpr std::array<uint8_t, 64> kLastBytes[2] = {TurnedByteLevel512(false),
                                                            TurnedByteLevel512(true)};
  for (int bit = 0; bit < 2; ++bit) {
    const __m512i low = TurnedIndex512(kLevels[bit][0]), high = TurnedIndex512(kLevels[bit][1]);
    for (int x = 0; x < 8; ++x) {
      if (x & (1 << bit)) continue;
      const __m512i a = r[x], b = r[x | 1 << bit];
      r[x] = _mm512_permutex2var_epi64(a, low, b);
      r[x | 1 << bit] = _mm512_permutex2var_epi64(a, high, b);
    }
  }
  for (int x = 0; x < 4; ++x) {
    const __m512i a = r[x], b = r[x + 4];
    if constexpr (kBytes) {
      r[x] = _mm512_permutex2var_epi8(a, TurnedIndex512(kLastBytes[0]), b);
      r[x + 4] = _mm512_permutex2var_epi8(a, TurnedIndex512(kLastBytes[1]), b);
    } else {
      r[x] = _mm512_permutex2var_epi64(a, TurnedIndex512(kLastWords[0]), b);
      r[x + 4] = _mm512_permutex2var_epi64(a, TurnedIndex512(kLastWords[1]), b);
    }
  }
}

// Quarter: the indices (n div 2) of 128 pixels of a column, from 64 bytes of
// each of the block's four rows at `at` (the bytes of `mask` only). Two
// rows' high (low) nibbles are counted together in one byte; byte k of the
// result holds the index of page byte k's high nibble in its high nibble.
QOB_AVX512 inline __m512i QuarterUnit512(const uint8_t* row, int rowBytes, int at, __mmask64 mask) {
  const __m512i highs = _mm512_set1_epi8(char(0xF0));
  __m512i x[4];
  for (int r = 0; r < 4; ++r) x[r] = _mm512_maskz_loadu_epi8(mask, row + r * rowBytes + at);
  // Bitwise select, highs ? first : second.
  auto select = [&](__m512i first, __m512i second)
                    QOB_AVX512 { return _mm512_ternarylogic_epi32(highs, first, second, 0xCA); };
  const __m512i high =
      _mm512_add_epi8(_mm512_popcnt_epi8(select(x[0], _mm512_srli_epi16(x[1], 4))),
                      _mm512_popcnt_epi8(select(x[2], _mm512_srli_epi16(x[3], 4))));
  const __m512i low = _mm512_add_epi8(_mm512_popcnt_epi8(select(_mm512_slli_epi16(x[0], 4), x[1])),
                                      _mm512_popcnt_epi8(select(_mm512_slli_epi16(x[2], 4), x[3])));
  // Counts of at most 16: halved into the nibbles.
  return select(_mm512_slli_epi16(high, 3), _mm512_srli_epi16(low, 1));
}

// Half: the counts (n) of 256 pixels of a column, as two units, from 64
// bytes of each of the block's two rows. Each unit is 32 page bytes: bytes
// 0-31 hold the first and third pixel of each page byte (high and low
// nibble), bytes 32-63 the second and fourth.
QOB_AVX512 inline void HalfUnits512(const uint8_t* row, int rowBytes, int at, __mmask64 mask,
                                    __m512i& first, __m512i& second) {
  const __m512i m1 = _mm512_set1_epi8(0x55), m2 = _mm512_set1_epi8(0x33);
  __m512i x = _mm512_maskz_loadu_epi8(mask, row + at);
  __m512i y = _mm512_maskz_loadu_epi8(mask, row + rowBytes + at);
  x = _mm512_sub_epi8(x, _mm512_and_si512(_mm512_srli_epi16(x, 1), m1));
  y = _mm512_sub_epi8(y, _mm512_and_si512(_mm512_srli_epi16(y, 1), m1));
  const __m512i even = _mm512_add_epi8(_mm512_and_si512(_mm512_srli_epi16(x, 2), m2),
                                       _mm512_and_si512(_mm512_srli_epi16(y, 2), m2));
  const __m512i odd = _mm512_add_epi8(_mm512_and_si512(x, m2), _mm512_and_si512(y, m2));
  first = _mm512_permutex2var_epi64(even, _mm512_setr_epi64(0, 1, 2, 3, 8, 9, 10, 11), odd);
  second = _mm512_permutex2var_epi64(even, _mm512_setr_epi64(4, 5, 6, 7, 12, 13, 14, 15), odd);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

// A row of tile bytes into VRAM from a staging row that was stored by whole
// 64-byte vectors a moment before (64-byte aligned, 64 bytes readable, 128
// past 64 tile bytes): loaded by the same whole vectors, as a load across
// two halves of a stored vector waits until the store has left the store
// queue, and written by plain moves of 32 bytes and up, the last one
// overlapping the one before.
struct CopyTurnedRow512 {
  QOB_AVX512 void operator()(uint8_t* to, const uint8_t* from, int count) const {
    if (count < 32) {
      CopyRow512()(to, from, count);
      return;
    }
    const __m512i low = _mm512_load_si512(from);
    if (count <= 64) {
      // Bytes count - 32 on of the vector.
      const __m512i tail = _mm512_maskz_permutexvar_epi8(
          ~__mmask64(0), _mm512_add_epi8(_mm512_set1_epi8(char(count - 32)), Bytes0To63()), low);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm512_castsi512_si256(low));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + count - 32),
                          _mm512_castsi512_si256(tail));
      return;
    }
    const __m512i high = _mm512_load_si512(from + 64);
    const __m512i tail = _mm512_permutex2var_epi8(
        low, _mm512_add_epi8(_mm512_set1_epi8(char(count - 32)), Bytes0To63()), high);
    _mm512_storeu_si512(to, low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + count - 32), _mm512_castsi512_si256(tail));
  }
  // Bytes 0, 1, ... 63.
  QOB_AVX512 static __m512i Bytes0To63() {
    return _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46,
                           45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28,
                           27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10,
                           9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  }
};

// Half and Quarter, turned.
template <int kFactor, bool kLeft>
QOB_AVX512 void DrawReducedTurnedAvx512(int sx, int sy, int dx, int dy, int w, int h, int W,
                                        int H) {
  const int rowBytes = W / 8;
  StoreRows rows(rowBytes);
  platform::Grcg& grcg = platform::MachineGrcg();
  platform::Vram& vram = platform::MachineVram();
  TileWriteMode tileWrite;
  const int columns = w & ~7;
  const int passes = (columns + 63) / 64;
  const int units = (h + 127) / 128;
  // The page bytes of each column, read in 64-byte loads (one unit at
  // Quarter, two at Half); turned left a load ends at the first byte it
  // reads and its bytes are used from the end.
  const int needed = h * kFactor / 8;
  const int loads = (needed + 63) / 64;
  const int start = kLeft ? (W - kFactor * sy) / 8 - 64 : kFactor * sy / 8;
  int at[kTurnedUnits512];
  __mmask64 masks[kTurnedUnits512];
  for (int l = 0; l < loads; ++l) {
    at[l] = kLeft ? start - 64 * l : start + 64 * l;
    const int bytes = std::min(64, needed - 64 * l);
    const __mmask64 all = ~__mmask64(0);
    masks[l] = bytes == 64 ? all : kLeft ? all << (64 - bytes) : all >> (64 - bytes);
  }
  // Byte e of the affine step's word takes bit e of each column's byte:
  // planes 0-3 of the low nibble's row, then of the high nibble's. At Half,
  // colour index 2n, the count's bits 0-2 go to planes 1-3 and plane 0 stays
  // clear.
  const __m512i select =
      _mm512_set1_epi64(kFactor == 4 ? 0x8040201008040201ll : 0x4020100004020100ll);
  for (int pass = 0; pass < passes; ++pass) {
    const int c0 = 64 * pass;
    const int passColumns = std::min(64, columns - c0);
    for (int i = 0; i < passColumns; ++i) {
      const int c = c0 + i;
      const uint8_t* row = rows.Row(kLeft ? kFactor * (sx + c) : H - kFactor * (sx + c + 1));
      for (int l = 0; l < loads; ++l) {
        if constexpr (kFactor == 4) {
          turnedIndices512[l][i] = QuarterUnit512(row, rowBytes, at[l], masks[l]);
        } else if constexpr (kLeft) {
          // The later page bytes of the load come first.
          HalfUnits512(row, rowBytes, at[l], masks[l], turnedIndices512[2 * l + 1][i],
                       turnedIndices512[2 * l][i]);
        } else {
          HalfUnits512(row, rowBytes, at[l], masks[l], turnedIndices512[2 * l][i],
                       turnedIndices512[2 * l + 1][i]);
        }
      }
    }
    const int groups = passColumns / 8;
    for (int q = 0; q < units; ++q) {
      for (int g = 0; g < groups; ++g) {
        __m512i r[8];
        for (int i = 0; i < 8; ++i) r[i] = turnedIndices512[q][8 * g + i];
        TransposeWords512<true>(r);
        for (int b = 0; b < 8; ++b) {
          turnedWords512[b][g] = _mm512_gf2p8affine_epi64_epi8(select, r[b], 0);
        }
      }
      for (int b = 0; b < 8; ++b) {
        __m512i r[8];
        for (int g = 0; g < 8; ++g) r[g] = turnedWords512[b][g];
        TransposeWords512<true>(r);
        for (int k = 0; k < 8; ++k) turnedPasses512[q][8 * b + k][pass] = r[k];
      }
    }
  }
  // Each unit byte's plane rows, 64 byte columns to a register, worked out
  // a few page bytes ahead of the rows written, so that the rows' stores
  // have left the store queue when they are copied.
  const int bytesOut = columns / 8;
  constexpr int kRowsPerByte = 8 / kFactor;  // output rows per page byte
  constexpr int kRing = 4, kAhead = kRing - 1;
  alignas(64) uint8_t planeRows[kRing][2][8][2 * 64];
  auto gatherRows = [&](int q, int b, uint8_t(*out)[2 * 64]) QOB_AVX512 {
    for (int half = 0; 64 * half < bytesOut; ++half) {
      __m512i r[8];
      for (int i = 0; i < 8; ++i) {
        const int pass = 8 * half + i;
        r[i] = pass < passes ? turnedPasses512[q][b][pass] : _mm512_setzero_si512();
      }
      TransposeWords512<false>(r);
      for (int e = 0; e < 8; ++e) _mm512_store_si512(out[e] + 64 * half, r[e]);
    }
  };
  // Page byte u of those read: its unit and place in the unit.
  auto prepare = [&](int u) QOB_AVX512 {
    auto& slot = planeRows[u % kRing];
    if constexpr (kFactor == 4) {
      gatherRows(u / 64, kLeft ? 63 - u % 64 : u % 64, slot[0]);
    } else {
      const int q = u / 32, b = kLeft ? 31 - u % 32 : u % 32;
      gatherRows(q, b, slot[0]);       // pixels 1 and 3 of the page byte
      gatherRows(q, 32 + b, slot[1]);  // pixels 2 and 4
    }
  };
  const int pageBytes = h / kRowsPerByte;
  for (int u = 0; u < std::min(kAhead, pageBytes); ++u) prepare(u);
  for (int u = 0; u < pageBytes; ++u) {
    if (u + kAhead < pageBytes) prepare(u + kAhead);
    const auto& slot = planeRows[u % kRing];
    const int j = kRowsPerByte * u;
    auto write = [&](int row, int unit, int nibble) QOB_AVX512 {
      const uint8_t* planes[platform::kPlaneCount];
      for (int p = 0; p < platform::kPlaneCount; ++p) planes[p] = slot[unit][4 * nibble + p];
      grcg.TileWritePlanes(vram, uint32_t((dy + row) * kBytesPerLine + dx / 8), planes, bytesOut,
                           CopyTurnedRow512());
    };
    if constexpr (kFactor == 4) {
      // Turned right the high nibble comes first, turned left the low one.
      write(j, 0, kLeft ? 0 : 1);
      write(j + 1, 0, kLeft ? 1 : 0);
    } else if constexpr (kLeft) {
      write(j, 1, 0);
      write(j + 1, 0, 0);
      write(j + 2, 1, 1);
      write(j + 3, 0, 1);
    } else {
      write(j, 0, 1);
      write(j + 1, 1, 1);
      write(j + 2, 0, 0);
      write(j + 3, 1, 0);
    }
  }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// A member's kernel, drawing the region as drawRegion does.
using MemberKernel = void (*)(int sx, int sy, int dx, int dy, int w, int h, int W, int H);

// The kernels of the sets with 32-byte vectors and up, by set, zoom level
// and direction (upright, turned left, upside down, turned right); none
// where the set draws the member with the kernel of the set before it.
constexpr MemberKernel kWideKernels[3][3][4] = {
    // Avx2
    {{DrawFullUprightAvx2, DrawFullTurnedAvx2<true>, nullptr, DrawFullTurnedAvx2<false>},
     {nullptr, DrawReducedTurnedAvx2<2, true>, DrawHalfUpsideDownAvx2,
      DrawReducedTurnedAvx2<2, false>},
     {DrawQuarterStraightAvx2<false>, DrawReducedTurnedAvx2<4, true>, DrawQuarterStraightAvx2<true>,
      DrawReducedTurnedAvx2<4, false>}},
    // Avx2Gfni
    {{nullptr, nullptr, nullptr, nullptr},
     {nullptr, DrawReducedTurnedGfni<2, true>, nullptr, DrawReducedTurnedGfni<2, false>},
     {DrawQuarterStraightGfni<false>, DrawReducedTurnedGfni<4, true>, DrawQuarterStraightGfni<true>,
      DrawReducedTurnedGfni<4, false>}},
    // Avx512
    {{nullptr, DrawFullTurnedAvx512<true>, DrawFullUpsideDownAvx512, DrawFullTurnedAvx512<false>},
     {DrawReducedStraightAvx512<2, false>, DrawReducedTurnedAvx512<2, true>,
      DrawReducedStraightAvx512<2, true>, DrawReducedTurnedAvx512<2, false>},
     {DrawReducedStraightAvx512<4, false>, DrawReducedTurnedAvx512<4, true>,
      DrawReducedStraightAvx512<4, true>, DrawReducedTurnedAvx512<4, false>}},
};

// Draws with the widest kernel of the member that `set` has, itself or
// through the sets before it; false for a member that takes the
// sixteen-byte kernels.
bool DrawWideMember(KernelSet set, ZoomLevel zoom, ViewDirection direction, int sx, int sy, int dx,
                    int dy, int w, int h, int W, int H) {
  for (int s = int(set); s >= int(KernelSet::Avx2); --s) {
    const MemberKernel kernel = kWideKernels[s - int(KernelSet::Avx2)][int(zoom)][int(direction)];
    if (kernel != nullptr) {
      kernel(sx, sy, dx, dy, w, h, W, H);
      return true;
    }
  }
  return false;
}
#endif  // QOB_AVX2_KERNELS

#endif  // __SSE2__

// The kernel set in use: the widest the processor runs, chosen at the first
// drawing, or the one forced.
// QOB_BLIT_KERNELS=portable, baseline, avx2, avx2gfni or avx512 in the
// environment keeps to that set, for comparing the sets' speed.
KernelSet BestKernelSet() {
  const char* forced = std::getenv("QOB_BLIT_KERNELS");
  for (auto [name, set] :
       {std::pair{"portable", KernelSet::Portable}, std::pair{"baseline", KernelSet::Baseline},
        std::pair{"avx2", KernelSet::Avx2}, std::pair{"avx2gfni", KernelSet::Avx2Gfni},
        std::pair{"avx512", KernelSet::Avx512}}) {
    if (forced != nullptr && std::strcmp(forced, name) == 0 && KernelSetSupported(set)) return set;
  }
  for (KernelSet set :
       {KernelSet::Avx512, KernelSet::Avx2Gfni, KernelSet::Avx2, KernelSet::Baseline}) {
    if (KernelSetSupported(set)) return set;
  }
  return KernelSet::Portable;
}
KernelSet& ActiveKernelSet() {
  static KernelSet set = BestKernelSet();
  return set;
}

// The members on 64-bit words, for every target.
void DrawPortableMember(ZoomLevel zoom, ViewDirection direction, int sx, int sy, int dx, int dy,
                        int w, int h, int W, int H) {
  switch (zoom) {
    case ZoomLevel::Full:
      switch (direction) {
        case ViewDirection::Upright:
          return DrawFullUpright(sx, sy, dx, dy, w, h, W);
        case ViewDirection::UpsideDown:
          return DrawFullUpsideDown(sx, sy, dx, dy, w, h, W, H);
        case ViewDirection::RotatedLeft:
          return DrawFullTurned<true>(sx, sy, dx, dy, w, h, W, H);
        case ViewDirection::RotatedRight:
          return DrawFullTurned<false>(sx, sy, dx, dy, w, h, W, H);
      }
      return;
    case ZoomLevel::Half:
      switch (direction) {
        case ViewDirection::Upright:
          return DrawReducedStraight<2, false>(sx, sy, dx, dy, w, h, W, H);
        case ViewDirection::UpsideDown:
          return DrawReducedStraight<2, true>(sx, sy, dx, dy, w, h, W, H);
        case ViewDirection::RotatedLeft:
          return DrawReducedTurned<2, true>(sx, sy, dx, dy, w, h, W, H);
        case ViewDirection::RotatedRight:
          return DrawReducedTurned<2, false>(sx, sy, dx, dy, w, h, W, H);
      }
      return;
    case ZoomLevel::Quarter:
      switch (direction) {
        case ViewDirection::Upright:
          return DrawReducedStraight<4, false>(sx, sy, dx, dy, w, h, W, H);
        case ViewDirection::UpsideDown:
          return DrawReducedStraight<4, true>(sx, sy, dx, dy, w, h, W, H);
        case ViewDirection::RotatedLeft:
          return DrawReducedTurned<4, true>(sx, sy, dx, dy, w, h, W, H);
        case ViewDirection::RotatedRight:
          return DrawReducedTurned<4, false>(sx, sy, dx, dy, w, h, W, H);
      }
      return;
  }
}

#if defined(__SSE2__)
// The members on sixteen-byte vectors.
void DrawVectorMember(ZoomLevel zoom, ViewDirection direction, int sx, int sy, int dx, int dy,
                      int w, int h, int W, int H) {
  switch (zoom) {
    case ZoomLevel::Full:
      switch (direction) {
        case ViewDirection::Upright:
          return DrawFullUpright(sx, sy, dx, dy, w, h, W);
        case ViewDirection::UpsideDown:
          return DrawFullUpsideDownVector(sx, sy, dx, dy, w, h, W, H);
        case ViewDirection::RotatedLeft:
          return DrawFullTurnedVector<true>(sx, sy, dx, dy, w, h, W, H);
        case ViewDirection::RotatedRight:
          return DrawFullTurnedVector<false>(sx, sy, dx, dy, w, h, W, H);
      }
      return;
    case ZoomLevel::Half:
      switch (direction) {
        case ViewDirection::Upright:
          return DrawReducedStraightVector<2, false>(sx, sy, dx, dy, w, h, W, H);
        case ViewDirection::UpsideDown:
          return DrawReducedStraightVector<2, true>(sx, sy, dx, dy, w, h, W, H);
        case ViewDirection::RotatedLeft:
          return DrawReducedTurnedVector<2, true>(sx, sy, dx, dy, w, h, W, H);
        case ViewDirection::RotatedRight:
          return DrawReducedTurnedVector<2, false>(sx, sy, dx, dy, w, h, W, H);
      }
      return;
    case ZoomLevel::Quarter:
      switch (direction) {
        case ViewDirection::Upright:
          return DrawReducedStraightVector<4, false>(sx, sy, dx, dy, w, h, W, H);
        case ViewDirection::UpsideDown:
          return DrawReducedStraightVector<4, true>(sx, sy, dx, dy, w, h, W, H);
        case ViewDirection::RotatedLeft:
          return DrawReducedTurnedVector<4, true>(sx, sy, dx, dy, w, h, W, H);
        case ViewDirection::RotatedRight:
          return DrawReducedTurnedVector<4, false>(sx, sy, dx, dy, w, h, W, H);
      }
      return;
  }
}
#endif

}  // namespace

bool KernelSetSupported(KernelSet set) {
  switch (set) {
    case KernelSet::Portable:
      return true;
    case KernelSet::Baseline:
#if defined(__SSE2__)
      return true;
#else
      return false;
#endif
    case KernelSet::Avx2:
#if defined(QOB_AVX2_KERNELS)
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
    case KernelSet::Avx2Gfni:
#if defined(QOB_AVX2_KERNELS)
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("gfni");
#else
      return false;
#endif
    case KernelSet::Avx512:
#if defined(QOB_AVX2_KERNELS)
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("gfni") &&
             __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
             __builtin_cpu_supports("avx512bitalg");
#else
      return false;
#endif
  }
  return false;
}

void ForceBlitterKernels(KernelSet set) {
  ActiveKernelSet() = KernelSetSupported(set) ? set : KernelSet::Portable;
}

DisplayedSize DisplayedImageSize(ZoomLevel zoom, ViewDirection direction, int W, int H) {
  const int factor = 1 << int(zoom);
  const bool turned =
      direction == ViewDirection::RotatedLeft || direction == ViewDirection::RotatedRight;
  return turned ? DisplayedSize{H / factor, W / factor} : DisplayedSize{W / factor, H / factor};
}

void drawRegion(ZoomLevel zoom, ViewDirection direction, int sx, int sy, int dx, int dy, int w,
                int h, int W, int H) {
  if (w <= 0 || h <= 0) return;
  [[maybe_unused]] const KernelSet set = ActiveKernelSet();  // unused where no vector set exists
#if defined(QOB_AVX2_KERNELS)
  if (DrawWideMember(set, zoom, direction, sx, sy, dx, dy, w, h, W, H)) return;
#endif
#if defined(__SSE2__)
  if (set != KernelSet::Portable) {
    return DrawVectorMember(zoom, direction, sx, sy, dx, dy, w, h, W, H);
  }
#endif
  DrawPortableMember(zoom, direction, sx, sy, dx, dy, w, h, W, H);
}

}  // namespace qob::view
