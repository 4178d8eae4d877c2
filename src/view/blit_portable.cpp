// The portable kernel set: the twelve members on 64-bit words, for every
// target. Each reads whole bytes of page rows and writes whole bytes of VRAM:
// full size into the fourth plane, the reduced sizes as grey levels through
// the graphic charger's tile registers, the turned views by transposing eight
// page rows at a time.
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/byte_order.h"
#include "view/blit_kernels.h"
#include "view/blitters.h"

namespace qob::view::blit {
namespace {

// Page bytes in memory order as big-endian or little-endian numbers.
using platform::LoadBigEndian16;
using platform::LoadBigEndian32;
using platform::LoadBigEndian64;
using platform::LoadLittleEndian32;
using platform::LoadLittleEndian64;
using platform::StoreLittleEndian64;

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
uint32_t turnedTiles[kMaxDrawHeight][kBytesPerLine];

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

}  // namespace

// Full size, upright: each output row is a block copy of its page row.
void DrawFullUpright(int sx, int sy, int dx, int dy, int w, int h, int W, int /*H*/) {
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
void DrawFullUpsideDown(int sx, int sy, int dx, int dy, int w, int h, int W, int H) {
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

template void DrawFullTurned<true>(int, int, int, int, int, int, int, int);
template void DrawFullTurned<false>(int, int, int, int, int, int, int, int);
template void DrawReducedStraight<2, false>(int, int, int, int, int, int, int, int);
template void DrawReducedStraight<2, true>(int, int, int, int, int, int, int, int);
template void DrawReducedStraight<4, false>(int, int, int, int, int, int, int, int);
template void DrawReducedStraight<4, true>(int, int, int, int, int, int, int, int);
template void DrawReducedTurned<2, true>(int, int, int, int, int, int, int, int);
template void DrawReducedTurned<2, false>(int, int, int, int, int, int, int, int);
template void DrawReducedTurned<4, true>(int, int, int, int, int, int, int, int);
template void DrawReducedTurned<4, false>(int, int, int, int, int, int, int, int);

}  // namespace qob::view::blit
