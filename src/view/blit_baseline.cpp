// The baseline kernel set: the members on sixteen-byte vectors, which every
// x86-64 processor has; full size upright takes the portable set's copy.
#include "view/blit_kernels.h"

#if defined(QOB_X86_KERNELS)

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"
#include "view/blitters.h"

namespace qob::view::blit {
namespace {

using platform::LoadLittleEndian64;
using platform::StoreLittleEndian64;

inline void Store16(uint8_t* p, Bytes16 x) {
  _mm_storeu_si128(reinterpret_cast<Bytes16*>(p), x);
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
#pragma GCC unroll 4
  for (int round = 0; round < 4; ++round) {
    Bytes16 t[16];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
      t[2 * i] = _mm_unpacklo_epi8(r[i], r[i + 8]);
      t[2 * i + 1] = _mm_unpackhi_epi8(r[i], r[i + 8]);
    }
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) r[i] = t[i];
  }
}

// Set bits of each 4-bit group, in place (each group holds 0-4).
inline Bytes16 NibbleCounts16(Bytes16 x) {
  const Bytes16 m2 = Splat(0x33);
  x = _mm_sub_epi8(x, _mm_and_si128(_mm_srli_epi16(x, 1), Splat(0x55)));
  return _mm_add_epi8(_mm_and_si128(x, m2), _mm_and_si128(_mm_srli_epi16(x, 2), m2));
}

// Quarter colour indices (n div 2, 0-8) of 32 pixels, one per nibble, from
// sixteen bytes of each of the block's four rows at `at`. The rows are added
// pixel by pixel first, by carry-save adders: a sum bit s and two carries c1
// and c2 of twice its weight, so that three nibble counts serve instead of
// four, n div 2 being count(s) div 2 + count(c1) + count(c2) (at most 8, so
// no nibble overflows).
inline Bytes16 QuarterIndices16(const uint8_t* const* block, int at) {
  const Bytes16 a = Load16(block[0] + at), b = Load16(block[1] + at);
  const Bytes16 c = Load16(block[2] + at), d = Load16(block[3] + at);
  const Bytes16 ab = _mm_xor_si128(a, b);
  const Bytes16 abc = _mm_xor_si128(ab, c);
  const Bytes16 c1 = _mm_or_si128(_mm_and_si128(a, b), _mm_and_si128(ab, c));
  const Bytes16 c2 = _mm_and_si128(abc, d);
  const Bytes16 sum = _mm_xor_si128(abc, d);
  const Bytes16 halfSums = _mm_and_si128(_mm_srli_epi16(NibbleCounts16(sum), 1), Splat(0x77));
  return _mm_add_epi8(halfSums, _mm_add_epi8(NibbleCounts16(c1), NibbleCounts16(c2)));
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

// The four planes' VRAM bytes of sixteen pixels whose colour indices are the
// low nibbles of v's bytes, byte 7 - j (and 15 - j) holding pixel j (8 + j).
inline void PlaneBytesOfIndices(Bytes16 v, PlaneRows& out, int k, bool swapped) {
  int masks[4] = {TopBits<7>(v), TopBits<6>(v), TopBits<5>(v), TopBits<4>(v)};
  for (int p = 0; p < 4; ++p) {
    const int mask = swapped ? __builtin_bswap16(uint16_t(masks[p])) : masks[p];
    StoreMask(out.bytes[p] + k, mask);
  }
}

// The turned reduced views' tile rows of one band, by output row and plane.
// A pass of eight columns stores two bytes too, the second one past the
// region (and past the screen's last byte column).
uint8_t turnedBand[128][platform::kPlaneCount][kBytesPerLine + 1];
const uint8_t kZeroTiles[kBytesPerLine] = {};

// The planes' bits of the colour indices in v's bytes for sixteen columns
// of output row `row`: plane 3 takes the bit kShift places below bit 7,
// each lower plane the bit below it, down to plane kLowest.
template <int kShift, int kLowest>
inline void StoreTurnedPlanes(Bytes16 v, int row, int column) {
  // Each plane's shift taken from v itself, so that the gatherings do not
  // wait on one another.
#pragma GCC unroll 4
  for (int p = platform::kPlaneCount - 1; p >= kLowest; --p) {
    const int shift = kShift + platform::kPlaneCount - 1 - p;
    StoreMask(&turnedBand[row][p][column],
              _mm_movemask_epi8(shift == 0 ? v : _mm_slli_epi16(v, shift)));
  }
}

// A row of tile bytes (at most a VRAM line) into VRAM inline in the kernel,
// by moves of sixteen bytes, the last one overlapping the one before,
// instead of a copy call per plane and row.
struct CopyRow16 {
  void operator()(uint8_t* to, const uint8_t* from, int count) const {
    if (count < 16) {
      std::memcpy(to, from, size_t(count));
      return;
    }
    for (int k = 0; k < count - 16; k += 16) Store16(to + k, Load16(from + k));
    Store16(to + count - 16, Load16(from + count - 16));
  }
};

}  // namespace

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
        rows, rowBytes, sx, c0, columns, H, [&](int i, const uint8_t* const* in) {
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

// Quarter, upright and upside down: four VRAM bytes of each plane a step
// from sixteen page bytes of each block row (QuarterIndices16, two colour
// indices a byte); the high nibbles' indices as they are and the low ones'
// moved up into the high nibble, unpacked into one pixel a byte in display
// order, whose top bits, shifted by 0 to 3 places, are the planes' VRAM bytes
// (bits 0-3 of each byte, what the shift leaves there, never reach the top).
// The shifts are independent of each other, so the eight gatherings of a step
// do not wait on one another, and each plane's four bytes are stored at once,
// straight into the plane (no row of tile bytes to copy afterwards). The last
// step of a row ends at its last byte, overlapping the one before, so that no
// load reaches past the region (narrower regions take
// DrawReducedStraightVector).
template <bool kMirrored>
void DrawQuarterStraightVector(int sx, int sy, int dx, int dy, int w, int h, int W, int H) {
  constexpr int kStepBytes = 4;  // VRAM bytes of each plane a step
  const int bytes = w / 8;
  if (bytes < kStepBytes)
    return DrawReducedStraightVector<4, kMirrored>(sx, sy, dx, dy, w, h, W, H);
  const int rowBytes = W / 8;
  StoreRows rows(rowBytes);
  TileWriteMode tileWrite;
  const DirectTilePlanes planes;
  ptrdiff_t planeOffsets[platform::kPlaneCount];
  for (int p = 0; p < platform::kPlaneCount; ++p)
    planeOffsets[p] = planes.Plane(p) - planes.Plane(0);
  // The page bytes of output byte k's 32 pixels: upright a load starts at
  // the byte of their first, upside down it ends there.
  const int first = kMirrored ? (W - 4 * sx) / 8 - 16 : 4 * sx / 8;
  for (int v = 0; v < h; ++v) {
    // The block's top row; a block never straddles two store pages.
    const uint8_t* top = rows.Row(kMirrored ? H - 4 * (sy + v + 1) : 4 * (sy + v));
    const uint8_t* const block[4] = {top, top + rowBytes, top + 2 * rowBytes, top + 3 * rowBytes};
    uint8_t* const out = planes.Plane(0) + (dy + v) * kBytesPerLine + dx / 8;
    // The four planes' VRAM bytes of 32 pixels whose colour indices are bits
    // 4-7 of the bytes of `a` (the first sixteen bytes the masks give) and
    // `b`: plane p takes the bit 3 - p places below bit 7. The bytes are
    // doubled in place between the gatherings, where a shift would need a
    // copy of its operand first, and each mask is stored as it is, two bytes
    // at a time (upside down, each in the opposite order, b's first).
    auto storePlanes = [&](uint8_t* at, Bytes16 a, Bytes16 b) {
      auto store = [&](uint8_t* to, int mask) {
        const uint16_t bytes = kMirrored ? __builtin_bswap16(uint16_t(mask)) : uint16_t(mask);
        std::memcpy(to, &bytes, sizeof bytes);
      };
#pragma GCC unroll 4
      for (int p = platform::kPlaneCount - 1; p >= 0; --p) {
        store(at + planeOffsets[p] + (kMirrored ? 2 : 0), _mm_movemask_epi8(a));
        store(at + planeOffsets[p] + (kMirrored ? 0 : 2), _mm_movemask_epi8(b));
        if (p > 0) {
          a = _mm_add_epi8(a, a);
          b = _mm_add_epi8(b, b);
        }
      }
    };
    // Output bytes k to k + 3 from the page bytes at `at`.
    auto step = [&](int k, int at) {
      const Bytes16 highs = QuarterIndices16(block, at);
      const Bytes16 lows = _mm_slli_epi16(highs, 4);
      if constexpr (kMirrored) {
        // The unpackings hold pixels 31 down to 0: all four mask bytes in
        // the opposite order, the second unpacking's first.
        storePlanes(out + k, _mm_unpacklo_epi8(highs, lows), _mm_unpackhi_epi8(highs, lows));
      } else {
        // (low, high) interleaved holds each pixel pair reversed; reversing
        // the pairs of each half gives pixel 7 - j in byte j.
        auto reverse = [](Bytes16 x) {
          return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(0, 1, 2, 3)),
                                     _MM_SHUFFLE(0, 1, 2, 3));
        };
        storePlanes(out + k, reverse(_mm_unpacklo_epi8(lows, highs)),
                    reverse(_mm_unpackhi_epi8(lows, highs)));
      }
    };
    const int advance = kMirrored ? -4 * kStepBytes : 4 * kStepBytes;
    int at = first;
    for (int k = 0; k < bytes - kStepBytes; k += kStepBytes, at += advance) step(k, at);
    const int last = bytes - kStepBytes;
    step(last, first + (kMirrored ? -4 * last : 4 * last));
  }
  planes.Finish(uint32_t((dy + h - 1) * kBytesPerLine + dx / 8 + bytes - 1));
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
  // Each row is written after the next one is worked out: its bytes, stored
  // piecewise a moment before, would hold up the copy's wide loads until the
  // stores had left the store queue.
  PlaneRows staged[2];
  for (PlaneRows& tiles : staged) {
    std::memset(tiles.bytes[0], 0, sizeof tiles.bytes[0]);  // Half never sets index bit 0
  }
  const Bytes16 low = Splat(0x0F), low3 = Splat(0x07);
  for (int v = 0; v < h; ++v) {
    PlaneRows& tiles = staged[v & 1];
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
    if (v > 0) {
      grcg.TileWritePlanes(vram, uint32_t((dy + v - 1) * kBytesPerLine + dx / 8),
                           staged[(v - 1) & 1].planes, bytes);
    }
  }
  grcg.TileWritePlanes(vram, uint32_t((dy + h - 1) * kBytesPerLine + dx / 8),
                       staged[(h - 1) & 1].planes, bytes);
}

// Half and Quarter, turned: one band of 64 (Quarter) or 128 (Half) output
// rows at a time, sixteen output columns at a time. For each block 32 page
// bytes of each of its rows give the colour indices of the band's rows, in
// two chunks of sixteen; a byte transpose brings each byte position's sixteen
// columns into one vector, whose top bits are the tile bytes of two output
// bytes. The band's rows are kept plane by plane (a band's fit in the
// first-level cache) and written through the charger row by row, with the
// copies inline.
template <int kFactor, bool kLeft>
void DrawReducedTurnedVector(int sx, int sy, int dx, int dy, int w, int h, int W, int H) {
  const int rowBytes = W / 8;
  StoreRows rows(rowBytes);
  platform::Grcg& grcg = platform::MachineGrcg();
  platform::Vram& vram = platform::MachineVram();
  TileWriteMode tileWrite;
  constexpr int kBandRows = 32 * 8 / kFactor;
  constexpr int kVectors = kFactor == 4 ? 2 : 4;  // per band and block: two chunks
  Bytes16 gathered[kVectors][16];
  const int columns = w & ~7;
  for (int band = 0; band * kBandRows < h; ++band) {
    // The band's first page byte: turned left its loads end there.
    const int at = kLeft ? (W - kFactor * sy) / 8 - 16 - 32 * band : kFactor * sy / 8 + 32 * band;
    const int step = kLeft ? -16 : 16;
    for (int c0 = 0; c0 < columns; c0 += 16) {
      // The band's two loads of each row span 32 bytes.
      GatherPassBlocks<kFactor, kLeft, 32>(
          rows, rowBytes, sx, c0, std::min(16, columns - c0), H,
          [&](int i, const uint8_t* const* block) {
            const int slot = ColumnSlot(i);
            if (block == nullptr) {
              for (int q = 0; q < kVectors; ++q) gathered[q][slot] = _mm_setzero_si128();
              return;
            }
            for (int q = 0; q < 2; ++q) {
              if constexpr (kFactor == 4) {
                gathered[q][slot] = QuarterIndices16(block, at + q * step);
              } else {
                HalfCounts16(block, at + q * step, gathered[2 * q][slot],
                             gathered[2 * q + 1][slot]);
              }
            }
          });
      const int column = c0 / 8;
      for (int q = 0; q < kVectors; ++q) TransposeBytes16(gathered[q]);
      for (int q = 0; q < 2; ++q) {
        for (int m = 0; m < 16; ++m) {
          // The page byte's place in the band: turned left the loads run
          // backwards and each byte's pixels from the least significant.
          const int u = 16 * q + (kLeft ? 15 - m : m);
          if constexpr (kFactor == 4) {
            const Bytes16 v = gathered[q][m];
            // Index bits 0-3 to planes 0-3.
            StoreTurnedPlanes<0, 0>(v, kLeft ? 2 * u + 1 : 2 * u, column);
            StoreTurnedPlanes<4, 0>(v, kLeft ? 2 * u : 2 * u + 1, column);
          } else {
            const Bytes16 even = gathered[2 * q][m], odd = gathered[2 * q + 1][m];
            // Pixels first to fourth of the page byte: even high, odd high,
            // even low, odd low; turned left fourth to first. Index 2n: n's
            // bits 0-2 to planes 1-3.
            const int r0 = 4 * u;
            StoreTurnedPlanes<1, 1>(even, kLeft ? r0 + 3 : r0, column);
            StoreTurnedPlanes<1, 1>(odd, kLeft ? r0 + 2 : r0 + 1, column);
            StoreTurnedPlanes<5, 1>(even, kLeft ? r0 + 1 : r0 + 2, column);
            StoreTurnedPlanes<5, 1>(odd, kLeft ? r0 : r0 + 3, column);
          }
        }
      }
    }
    const int first = band * kBandRows, last = std::min(h, first + kBandRows);
    for (int j = first; j < last; ++j) {
      const auto& tiles = turnedBand[j - first];
      const uint8_t* const planes[platform::kPlaneCount] = {kFactor == 2 ? kZeroTiles : tiles[0],
                                                            tiles[1], tiles[2], tiles[3]};
      grcg.TileWritePlanes(vram, uint32_t((dy + j) * kBytesPerLine + dx / 8), planes, columns / 8,
                           CopyRow16());
    }
  }
}

namespace {

// One round of TransposeBitsAcross16: the bits of vectors r and r + kShift
// (r without bit kShift) exchanged where the bit's place has bit kShift and
// the vector's index not, or the other way round.
template <int kShift>
inline void SwapBitBlocks16(Bytes16* z, Bytes16 mask) {
#pragma GCC unroll 8
  for (int r = 0; r < 8; ++r) {
    if ((r & kShift) != 0) continue;
    const Bytes16 t =
        _mm_and_si128(_mm_xor_si128(_mm_srli_epi16(z[r], kShift), z[r + kShift]), mask);
    z[r + kShift] = _mm_xor_si128(z[r + kShift], t);
    z[r] = _mm_xor_si128(z[r], _mm_slli_epi16(t, kShift));
  }
}

// Eight vectors of sixteen bytes, each byte position m an 8 x 8 bit matrix
// whose row r is byte m of z[r], transposed across the vectors: afterwards
// bit r of byte m of z[k] is what bit k of byte m of z[r] was. The masks keep
// every bit inside its byte, so 16-bit shifts serve.
inline void TransposeBitsAcross16(Bytes16* z) {
  SwapBitBlocks16<1>(z, Splat(0x55));
  SwapBitBlocks16<2>(z, Splat(0x33));
  SwapBitBlocks16<4>(z, Splat(0x0F));
}

// The turned Quarter kernel's band (DrawQuarterTurnedVector), by load, band
// byte and byte column: the sixteen plane bytes of the load's page bytes,
// byte m of the load in byte m. Band byte k is plane k % 4 of the page
// byte's output row k / 4.
alignas(16) uint8_t turnedQuarterPlaneBytes16[4][8][kBytesPerLine][16];

}  // namespace

// Quarter, turned, in bands of 128 output rows (64 page bytes of each block
// row, four loads) down the region's byte columns: for each column, the
// block's colour indices of each load (QuarterIndices16, two output rows a
// byte); the bits of each group of eight columns' bytes turned into band
// bytes, byte position by byte position, across the columns' vectors
// (TransposeBitsAcross16, column i in slot 7 - i, so that its bits land in
// bit 7 - i), which are the VRAM bytes of the group's byte column, stored as
// they are. The band is then written sixteen byte columns at a time, a byte
// transpose (TransposeBytes16) bringing each page byte's sixteen columns
// together, straight into the planes; the last step overlaps the one
// before. Regions narrower than sixteen byte columns, and pages whose rows
// are narrower than a band's loads reach, take DrawReducedTurnedVector.
template <bool kLeft>
void DrawQuarterTurnedVector(int sx, int sy, int dx, int dy, int w, int h, int W, int H) {
  constexpr int kLoads = 4;  // of sixteen bytes a band
  constexpr int kBandBytes = 16 * kLoads;
  constexpr int kBandRows = 2 * kBandBytes;
  constexpr int kStepColumns = 16;
  const int byteColumns = w / 8;
  const int rowBytes = W / 8;
  // A band's loads of a row span 64 bytes, and reach as far before or past
  // the region: for rows of at least 64 bytes that stays inside the store
  // page's window.
  if (byteColumns < kStepColumns || rowBytes < kBandBytes) {
    return DrawReducedTurnedVector<4, kLeft>(sx, sy, dx, dy, w, h, W, H);
  }
  StoreRows rows(rowBytes);
  TileWriteMode tileWrite;
  const DirectTilePlanes planes;
  // From one column's block to the next one's.
  const ptrdiff_t blockStep = (kLeft ? 4 : -4) * ptrdiff_t(rowBytes);
  for (int band = 0; band * kBandRows < h; ++band) {
    // The band's two loads: turned left a load ends at the first page byte
    // it reads, and its bytes run backwards.
    const int at =
        kLeft ? (W - 4 * sy) / 8 - 16 - kBandBytes * band : 4 * sy / 8 + kBandBytes * band;
    int loads[kLoads];
    for (int l = 0; l < kLoads; ++l) loads[l] = kLeft ? at - 16 * l : at + 16 * l;
    const int lowest = kLeft ? loads[kLoads - 1] : loads[0];
    for (int column = 0; column < byteColumns; ++column) {
      Bytes16 x[kLoads][8];
      for (int i = 0; i < 8; ++i) {
        const int c = 8 * column + i;
        const uint8_t* top = rows.Row(kLeft ? 4 * (sx + c) : H - 4 * (sx + c + 1));
        const uint8_t* const block[4] = {top, top + rowBytes, top + 2 * rowBytes,
                                         top + 3 * rowBytes};
        // The next column's block is four rows on (turned left) or back:
        // both cache lines the band's 64 bytes of each row may touch.
        PrefetchNextBlock<4>(block, lowest, blockStep);
        PrefetchNextBlock<4>(block, lowest + kBandBytes - 1, blockStep);
        for (int l = 0; l < kLoads; ++l) x[l][7 - i] = QuarterIndices16(block, loads[l]);
      }
      for (int l = 0; l < kLoads; ++l) {
        TransposeBitsAcross16(x[l]);
        // Band bytes 0-3 are the first output row's planes: turned right a
        // page byte's high nibble is its first row, turned left (the bytes
        // read leftwards) its low one, so turned right the nibbles' bits,
        // now vectors, change places.
        for (int k = 0; k < 8; ++k) {
          Store16(turnedQuarterPlaneBytes16[l][kLeft ? k : k ^ 4][column], x[l][k]);
        }
      }
    }
    // The band's rows into the planes, only the region's where the band goes
    // past them.
    const int rowsInBand = std::min(h - band * kBandRows, kBandRows);
    for (int l = 0; l < kLoads && 32 * l < rowsInBand; ++l) {
      for (int k = 0; k < 8; ++k) {
        uint8_t* const to = planes.Plane(k % 4) +
                            ptrdiff_t(dy + band * kBandRows + 32 * l + k / 4) * kBytesPerLine +
                            dx / 8;
        auto step = [&](int column) {
          Bytes16 r[16];
          for (int i = 0; i < 16; ++i) r[i] = Load16(turnedQuarterPlaneBytes16[l][k][column + i]);
          TransposeBytes16(r);
          for (int m = 0; m < 16; ++m) {
            const int u = kLeft ? 15 - m : m;
            if (32 * l + 2 * u + k / 4 >= rowsInBand) continue;
            Store16(to + 2 * u * kBytesPerLine + column, r[m]);
          }
        };
        for (int column = 0; column < byteColumns - kStepColumns; column += kStepColumns) {
          step(column);
        }
        step(byteColumns - kStepColumns);
      }
    }
  }
  planes.Finish(uint32_t((dy + h - 1) * kBytesPerLine + dx / 8 + byteColumns - 1));
}

template void DrawFullTurnedVector<true>(int, int, int, int, int, int, int, int);
template void DrawFullTurnedVector<false>(int, int, int, int, int, int, int, int);
template void DrawReducedStraightVector<2, false>(int, int, int, int, int, int, int, int);
template void DrawReducedStraightVector<2, true>(int, int, int, int, int, int, int, int);
template void DrawReducedStraightVector<4, false>(int, int, int, int, int, int, int, int);
template void DrawReducedStraightVector<4, true>(int, int, int, int, int, int, int, int);
template void DrawQuarterStraightVector<false>(int, int, int, int, int, int, int, int);
template void DrawQuarterStraightVector<true>(int, int, int, int, int, int, int, int);
template void DrawReducedTurnedVector<2, true>(int, int, int, int, int, int, int, int);
template void DrawReducedTurnedVector<2, false>(int, int, int, int, int, int, int, int);
template void DrawReducedTurnedVector<4, true>(int, int, int, int, int, int, int, int);
template void DrawReducedTurnedVector<4, false>(int, int, int, int, int, int, int, int);
template void DrawQuarterTurnedVector<true>(int, int, int, int, int, int, int, int);
template void DrawQuarterTurnedVector<false>(int, int, int, int, int, int, int, int);

}  // namespace qob::view::blit

#endif  // QOB_X86_KERNELS
