// The AVX-512 kernel set: the members on 64-byte vectors with byte
// permutes, byte bit counts and GFNI's affine steps; full size upright takes
// the AVX2 set's kernel.
#include "view/blit_kernels.h"

#if defined(QOB_X86_KERNELS)

#include <algorithm>
#include <array>
#include <cstring>

namespace qob::view::blit {

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

template void DrawFullTurnedAvx512<true>(int, int, int, int, int, int, int, int);
template void DrawFullTurnedAvx512<false>(int, int, int, int, int, int, int, int);
template void DrawReducedStraightAvx512<2, false>(int, int, int, int, int, int, int, int);
template void DrawReducedStraightAvx512<2, true>(int, int, int, int, int, int, int, int);
template void DrawReducedStraightAvx512<4, false>(int, int, int, int, int, int, int, int);
template void DrawReducedStraightAvx512<4, true>(int, int, int, int, int, int, int, int);
template void DrawReducedTurnedAvx512<2, true>(int, int, int, int, int, int, int, int);
template void DrawReducedTurnedAvx512<2, false>(int, int, int, int, int, int, int, int);
template void DrawReducedTurnedAvx512<4, true>(int, int, int, int, int, int, int, int);
template void DrawReducedTurnedAvx512<4, false>(int, int, int, int, int, int, int, int);

}  // namespace qob::view::blit

#endif  // QOB_X86_KERNELS
