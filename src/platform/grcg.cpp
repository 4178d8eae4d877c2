// The graphic charger: mode and tile registers and the CPU byte write through it.
#include "platform/grcg.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace qob::platform {
namespace {

// Sixteen bytes of a row handled together.
using Chunk = uint8_t __attribute__((vector_size(OpaqueBlock::kChunkBytes)));

Chunk LoadChunk(const uint8_t* from) {
  Chunk chunk;
  std::memcpy(&chunk, from, sizeof chunk);
  return chunk;
}

void StoreChunk(uint8_t* to, Chunk chunk) {
  std::memcpy(to, &chunk, sizeof chunk);
}

Chunk Broadcast(uint8_t value) {
  const uint8_t v = value;
  return Chunk{v, v, v, v, v, v, v, v, v, v, v, v, v, v, v, v};
}

// What one plane's tile registers hold for the ink and the paper pass. Text
// loads only 00h and FFh, so each plane takes one of four simple forms.
enum class TilePair { Neither, InkOnly, PaperOnly, Both, Other };

TilePair PairOf(uint8_t ink, uint8_t paper) {
  const bool inkFull = ink == 0xFF;
  const bool paperFull = paper == 0xFF;
  if ((ink != 0 && !inkFull) || (paper != 0 && !paperFull)) return TilePair::Other;
  if (inkFull) return paperFull ? TilePair::Both : TilePair::InkOnly;
  return paperFull ? TilePair::PaperOnly : TilePair::Neither;
}

// A plane's bytes v after the ink pass (tile bits where the ink mask i has
// 1s) and the paper pass (tile bits where the cell mask c has 1s and i 0s):
//   (v & ~(i | c)) | (i & inkTile) | (c & ~i & paperTile),
// which the forms for 00h and FFh tiles shorten.
template <TilePair kPair, class T>
T Combine(T v, T i, T c, T inkTile, T paperTile) {
  if constexpr (kPair == TilePair::Neither) return v & ~(i | c);
  if constexpr (kPair == TilePair::InkOnly) return (v & ~c) | i;
  if constexpr (kPair == TilePair::PaperOnly) return (v | c) & ~i;
  if constexpr (kPair == TilePair::Both) return v | i | c;
  return (v & ~(i | c)) | (i & inkTile) | (c & ~i & paperTile);
}

// One plane's rows of an opaque block in whole chunks; the caller has made
// sure that they all lie inside the plane.
template <TilePair kPair>
void WritePlaneChunks(uint8_t* plane, uint32_t offset, int stride, const OpaqueBlock& block,
                      int chunks, Chunk inkTile, Chunk paperTile) {
  constexpr int kChunk = OpaqueBlock::kChunkBytes;
  const int rows = block.rows;  // apart from the block: the plane's stores could alias it
  for (int k = 0; k < chunks; ++k) {
    const Chunk cell = LoadChunk(block.cell + k * kChunk);
    const uint8_t* ink = block.ink[0] + k * kChunk;
    uint8_t* target = plane + offset + k * kChunk;
    if (rows == OpaqueBlock::kMostRows && stride == kBytesPerLine) {
      // A glyph's rows on the screen's lines, the common case, unrolled with
      // fixed distances.
#pragma GCC unroll 16
      for (int r = 0; r < OpaqueBlock::kMostRows; ++r) {
        uint8_t* to = target + r * kBytesPerLine;
        StoreChunk(to, Combine<kPair>(LoadChunk(to), LoadChunk(ink + r * OpaqueBlock::kMostWidth),
                                      cell, inkTile, paperTile));
      }
      continue;
    }
    for (int r = 0; r < rows; ++r, target += stride, ink += OpaqueBlock::kMostWidth) {
      StoreChunk(target,
                 Combine<kPair>(LoadChunk(target), LoadChunk(ink), cell, inkTile, paperTile));
    }
  }
}

// A chunk at a 16-byte boundary.
Chunk LoadAlignedChunk(const uint8_t* from) {
  return LoadChunk(static_cast<const uint8_t*>(__builtin_assume_aligned(from, sizeof(Chunk))));
}

void StoreAlignedChunk(uint8_t* to, Chunk chunk) {
  StoreChunk(static_cast<uint8_t*>(__builtin_assume_aligned(to, sizeof(Chunk))), chunk);
}

// A glyph's 16 rows of one chunk on the screen's lines in one plane, in the
// form of the plane's tiles, unrolled with fixed distances; the caller has
// made sure that they lie inside the plane and that `target` is at a 16-byte
// boundary, as the block's rows are.
template <TilePair kPair>
[[gnu::always_inline]] inline void WriteGlyphChunk(uint8_t* target, const uint8_t* ink, Chunk cell,
                                                   Chunk inkTile, Chunk paperTile) {
#pragma GCC unroll 16
  for (int r = 0; r < OpaqueBlock::kMostRows; ++r) {
    uint8_t* to = target + r * kBytesPerLine;
    StoreAlignedChunk(to, Combine<kPair>(LoadAlignedChunk(to),
                                         LoadAlignedChunk(ink + r * OpaqueBlock::kMostWidth), cell,
                                         inkTile, paperTile));
  }
}

// The same for tiles of 00h and FFh by the plane's ink bit and paper bit
// (bit 1), which need only the cell.
[[gnu::always_inline]] inline void WriteGlyphChunkOfForm(unsigned form, uint8_t* target,
                                                         const uint8_t* ink, Chunk cell) {
  switch (form) {
    case 0:
      WriteGlyphChunk<TilePair::Neither>(target, ink, cell, Chunk{}, Chunk{});
      break;
    case 1:
      WriteGlyphChunk<TilePair::InkOnly>(target, ink, cell, Chunk{}, Chunk{});
      break;
    case 2:
      WriteGlyphChunk<TilePair::PaperOnly>(target, ink, cell, Chunk{}, Chunk{});
      break;
    default:
      WriteGlyphChunk<TilePair::Both>(target, ink, cell, Chunk{}, Chunk{});
      break;
  }
}

// The four tile bytes of a register load, plane 0 in the low byte.
uint32_t TileWord(const std::array<uint8_t, kPlaneCount>& tiles) {
  uint32_t word;
  std::memcpy(&word, tiles.data(), sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
  return word;
}

// The low bit of each of the four bytes of a word.
constexpr uint32_t kLowBitOfEachByte = 0x01010101u;

// Whether each of the four tile bytes is 00h or FFh, as text loads them.
bool IsSimpleTileWord(uint32_t word) {
  return word == (word & kLowBitOfEachByte) * 0xFFu;
}

// The same where a chunk would run past the end of the plane: such rows
// byte by byte.
void WritePlaneRowsAtTheEnd(uint8_t* plane, uint32_t offset, int stride, const OpaqueBlock& block,
                            uint8_t inkTile, uint8_t paperTile) {
  constexpr int kChunk = OpaqueBlock::kChunkBytes;
  for (int r = 0; r < block.rows; ++r) {
    const ptrdiff_t rowOffset = ptrdiff_t(offset) + ptrdiff_t(r) * stride;
    for (int first = 0; first < block.width; first += kChunk) {
      uint8_t* target = plane + rowOffset + first;
      if (rowOffset + first + kChunk <= kPlaneBytes) {
        StoreChunk(target,
                   Combine<TilePair::Other>(LoadChunk(target), LoadChunk(block.ink[r] + first),
                                            LoadChunk(block.cell + first), Broadcast(inkTile),
                                            Broadcast(paperTile)));
        continue;
      }
      for (int b = first; b < block.width; ++b, ++target) {
        *target = uint8_t(Combine<TilePair::Other>(unsigned{*target}, unsigned{block.ink[r][b]},
                                                   unsigned{block.cell[b]}, unsigned{inkTile},
                                                   unsigned{paperTile}));
      }
    }
  }
}

}  // namespace

void Grcg::Write(Vram& vram, int plane, uint32_t offset, uint8_t value) const {
  // The plane segments are 32 KB; the bytes past the 400 displayed rows are
  // not kept.
  if (offset >= static_cast<uint32_t>(kPlaneBytes)) return;
  if (!enabled()) {
    if (plane >= 0 && plane < kPlaneCount) vram.Plane(plane)[offset] = value;
    return;
  }
  const bool readModifyWrite = (mode_ & kReadModifyWrite) != 0;
  for (int p = 0; p < kPlaneCount; ++p) {
    if (mode_ & (1 << p)) continue;  // plane disabled
    uint8_t& target = vram.Plane(p)[offset];
    if (readModifyWrite) {
      target = static_cast<uint8_t>((target & ~value) | (tiles_[p] & value));
    } else {
      target = tiles_[p];
    }
  }
}

[[gnu::always_inline]] inline void Grcg::WriteGlyphBlock(uint8_t* const (&targets)[kPlaneCount],
                                                         const OpaqueBlock& block,
                                                         const std::array<uint8_t, 4>& inkTiles,
                                                         const std::array<uint8_t, 4>& paperTiles) {
  // Plane p takes the tiles of load (p - start) mod 4, where the loads start
  // at the current register: the words turned by that many bytes.
  const int turn = 8 * nextTile_;
  const uint32_t inkWord = std::rotl(TileWord(inkTiles), turn);
  const uint32_t paperWord = std::rotl(TileWord(paperTiles), turn);
  const Chunk cell = LoadChunk(block.cell);
  const uint8_t* ink = block.ink[0];
  if (IsSimpleTileWord(inkWord) && IsSimpleTileWord(paperWord)) {
    // Byte p: plane p's ink bit and paper bit.
    const uint32_t forms = (inkWord & kLowBitOfEachByte) | (paperWord & kLowBitOfEachByte) << 1;
#pragma GCC unroll 4
    for (int p = 0; p < kPlaneCount; ++p) {
      uint8_t* target = targets[p];
      const uint8_t* rows = ink;
      // The rows are reached from these pointers by fixed distances; hidden
      // from the optimiser, it cannot hoist the sixteen row addresses of
      // each out of the plane loop into registers and the stack.
      asm("" : "+r"(target), "+r"(rows));
      WriteGlyphChunkOfForm(forms >> 8 * p & 3, target, rows, cell);
    }
  } else {
    for (int p = 0; p < kPlaneCount; ++p) {
      WriteGlyphChunk<TilePair::Other>(targets[p], ink, cell, Broadcast(uint8_t(inkWord >> 8 * p)),
                                       Broadcast(uint8_t(paperWord >> 8 * p)));
    }
  }
  for (int p = 0; p < kPlaneCount; ++p) tiles_[size_t(p)] = uint8_t(paperWord >> 8 * p);
}

void Grcg::ModifyWriteOpaqueBlock(Vram& vram, uint32_t offset, int stride, const OpaqueBlock& block,
                                  const std::array<uint8_t, 4>& inkTiles,
                                  const std::array<uint8_t, 4>& paperTiles) {
  // A glyph's block of one chunk on the screen's lines, a menu label's,
  // first, with every check made once for the four planes.
  constexpr int kChunk = OpaqueBlock::kChunkBytes;
  constexpr uint32_t kLastGlyphChunk =
      uint32_t(kPlaneBytes - (OpaqueBlock::kMostRows - 1) * kBytesPerLine - kChunk);
  if (stride == kBytesPerLine && block.rows == OpaqueBlock::kMostRows && block.width <= kChunk &&
      offset <= kLastGlyphChunk && readModifyWriteAllPlanes()) {
    // The block's rows are whole chunks at 16-byte boundaries; the planes'
    // rows are where the block starts at one in every plane, as text puts it.
    uint8_t* targets[kPlaneCount];
    uintptr_t anyTarget = 0;
    for (int p = 0; p < kPlaneCount; ++p) {
      targets[p] = vram.Plane(p) + offset;
      anyTarget |= reinterpret_cast<uintptr_t>(targets[p]);
    }
    if (anyTarget % kChunk == 0) {
      WriteGlyphBlock(targets, block, inkTiles, paperTiles);
      return;
    }
  }
  ModifyWriteOpaqueRows(vram, offset, stride, block, inkTiles, paperTiles);
}

void Grcg::ModifyWriteOpaqueRows(Vram& vram, uint32_t offset, int stride, const OpaqueBlock& block,
                                 const std::array<uint8_t, 4>& inkTiles,
                                 const std::array<uint8_t, 4>& paperTiles) {
  constexpr int kChunk = OpaqueBlock::kChunkBytes;
  // Both passes at once need every row's bytes apart from the others'; any
  // other mode, or rows that overlap, take the byte writes in their order.
  if (!readModifyWriteAllPlanes() || std::abs(stride) < block.width) {
    for (uint8_t tile : inkTiles) WriteTile(tile);
    for (int r = 0; r < block.rows; ++r) {
      for (int b = 0; b < block.width; ++b) {
        Write(vram, 0, uint32_t(ptrdiff_t(offset) + ptrdiff_t(r) * stride + b), block.ink[r][b]);
      }
    }
    for (uint8_t tile : paperTiles) WriteTile(tile);
    for (int r = 0; r < block.rows; ++r) {
      for (int b = 0; b < block.width; ++b) {
        Write(vram, 0, uint32_t(ptrdiff_t(offset) + ptrdiff_t(r) * stride + b),
              uint8_t(block.cell[b] & ~block.ink[r][b]));
      }
    }
    return;
  }
  // The registers each load fills: four writes from the current one on,
  // wrapping, so that the sequence ends where it started.
  const int start = nextTile_;
  const int chunks = (block.width + kChunk - 1) / kChunk;
  const ptrdiff_t lastRow = ptrdiff_t(offset) + ptrdiff_t(block.rows - 1) * stride;
  const bool wholeChunks = std::max(ptrdiff_t(offset), lastRow) + chunks * kChunk <= kPlaneBytes;
  for (int p = 0; p < kPlaneCount; ++p) {
    uint8_t* plane = vram.Plane(p);
    const size_t loaded = size_t((p - start) & (kPlaneCount - 1));
    const uint8_t inkTile = inkTiles[loaded];
    const uint8_t paperTile = paperTiles[loaded];
    tiles_[size_t(p)] = paperTile;
    if (!wholeChunks) {
      WritePlaneRowsAtTheEnd(plane, offset, stride, block, inkTile, paperTile);
      continue;
    }
    const Chunk inkChunk = Broadcast(inkTile);
    const Chunk paperChunk = Broadcast(paperTile);
    switch (PairOf(inkTile, paperTile)) {
      case TilePair::Neither:
        WritePlaneChunks<TilePair::Neither>(plane, offset, stride, block, chunks, inkChunk,
                                            paperChunk);
        break;
      case TilePair::InkOnly:
        WritePlaneChunks<TilePair::InkOnly>(plane, offset, stride, block, chunks, inkChunk,
                                            paperChunk);
        break;
      case TilePair::PaperOnly:
        WritePlaneChunks<TilePair::PaperOnly>(plane, offset, stride, block, chunks, inkChunk,
                                              paperChunk);
        break;
      case TilePair::Both:
        WritePlaneChunks<TilePair::Both>(plane, offset, stride, block, chunks, inkChunk,
                                         paperChunk);
        break;
      case TilePair::Other:
        WritePlaneChunks<TilePair::Other>(plane, offset, stride, block, chunks, inkChunk,
                                          paperChunk);
        break;
    }
  }
}

void Grcg::reset() {
  mode_ = 0;
  tiles_.fill(0);
  nextTile_ = 0;
}

}  // namespace qob::platform
