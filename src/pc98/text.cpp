// Text output into graphics VRAM: the half-width font and its cache file, the
// kanji character generator, and the glyph blitters through the GRCG.
#include "pc98/text.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/cache_directory.h"
#include "platform/codepage.h"
#include "platform/crtbios.h"
#include "platform/dos.h"
#include "platform/grcg.h"
#include "platform/kanji_rom.h"
#include "platform/machine.h"

namespace qob::pc98 {
namespace {

constexpr size_t kAnkFontBytes = 4096;
constexpr size_t kGlyphBytes = 16;
constexpr const char* kCacheFileName = "QOBANKCG.FNT";
// The longest program path whose directory keeps the cache.
constexpr size_t kLongestCachedProgramPath = 114;

// GRCG mode register values.
constexpr uint8_t kGrcgOff = 0x00;
constexpr uint8_t kGrcgReadModifyWrite = 0xC0;  // charger on, RMW, all planes enabled

// Character generator control.
constexpr uint8_t kDotAccess = 0x0B;   // port 68h: read glyph dots through the window
constexpr uint8_t kCodeAccess = 0x0A;  // port 68h: back to code access
constexpr uint16_t kJisRowOffset = 0x2000;

std::array<uint8_t, kAnkFontBytes> ankFont{};

// The one place where a blitter row reaches VRAM: a read-modify-write
// through the charger. The cell is not clipped (callers keep text on the
// screen); a byte that would fall outside the plane is dropped so that a
// misplaced cell can never write beside VRAM.
void WriteMask(platform::Vram& vram, const platform::Grcg& grcg, long offset, uint8_t mask) {
  if (offset < 0 || offset >= platform::kPlaneBytes) return;
  grcg.ModifyWrite(vram, static_cast<uint32_t>(offset), mask);
}

// Loads the four tile registers with FFh for each plane whose bit is set in
// the colour (bits 0-3), 00h otherwise.
void LoadTiles(platform::Grcg& grcg, uint16_t colour) {
  for (int plane = 0; plane < platform::kPlaneCount; ++plane) {
    grcg.WriteTile((colour >> plane) & 1 ? 0xFF : 0x00);
  }
}

// One pass of a blitter: `rows` rows of `width` bytes (1 or 2), each XORed
// with `invert` (00h for the glyph bits, FFh for the paper pass), written as
// masks from (x, y). A row at x mod 8 = s != 0 is shifted right by s over one
// more byte, with 0 bits shifted in on both sides, so nothing beside the cell
// changes.
void BlitPass(int x, int y, const uint8_t* glyph, int rows, int width, uint8_t invert,
              int bytesPerLine) {
  platform::Vram& vram = platform::MachineVram();
  platform::Grcg& grcg = platform::MachineGrcg();
  // x >> 3 and x & 7 are x / 8 and x mod 8 on the screen, and stay defined
  // (rounding down) for a cell that starts left of it.
  const long offset = static_cast<long>(y) * bytesPerLine + (x >> 3);
  const int shift = x & 7;
  // width + 1 bytes at x mod 8 != 0: the row moved to the top of the span,
  // then right by s.
  const int span = shift == 0 ? width : width + 1;
  constexpr int kMostRows = 16;
  uint32_t masks[kMostRows];  // each row's span, its left byte highest
  for (int r = 0; r < rows; ++r) {
    uint32_t bits = 0;  // the row, left byte highest
    for (int b = 0; b < width; ++b) bits = bits << 8 | uint8_t(glyph[r * width + b] ^ invert);
    masks[r] = shift == 0 ? bits : (bits << 8) >> shift;
  }
  const long lastRow = offset + static_cast<long>(rows - 1) * bytesPerLine;
  if (std::min(offset, lastRow) >= 0 && std::max(offset, lastRow) + span <= platform::kPlaneBytes) {
    grcg.ModifyWriteRows(vram, static_cast<uint32_t>(offset), bytesPerLine, masks, span, rows);
    return;
  }
  long rowOffset = offset;
  for (int r = 0; r < rows; ++r, rowOffset += bytesPerLine) {
    for (int b = 0; b < span; ++b) {
      WriteMask(vram, grcg, rowOffset + b, uint8_t(masks[r] >> (8 * (span - 1 - b))));
    }
  }
}

// Both passes of an opaque blitter, ink over the glyph bits and paper under
// the inverted ones, as the design's two loops over the rows make them.
void BlitOpaqueByPasses(int x, int y, const uint8_t* glyph, int rows, int width, uint16_t colour,
                        int bytesPerLine) {
  platform::Grcg& grcg = platform::MachineGrcg();
  grcg.WriteMode(kGrcgReadModifyWrite);
  LoadTiles(grcg, colour >> 8);  // ink
  BlitPass(x, y, glyph, rows, width, 0x00, bytesPerLine);
  LoadTiles(grcg, colour);  // paper, under the inverted glyph
  BlitPass(x, y, glyph, rows, width, 0xFF, bytesPerLine);
  grcg.WriteMode(kGrcgOff);
}

// The tile bytes of each colour's four planes: FFh where the colour's bit
// for the plane is set.
constexpr std::array<std::array<uint8_t, platform::kPlaneCount>, 16> kTilesOfColour = [] {
  std::array<std::array<uint8_t, platform::kPlaneCount>, 16> tiles{};
  for (int colour = 0; colour < 16; ++colour) {
    for (int plane = 0; plane < platform::kPlaneCount; ++plane) {
      tiles[size_t(colour)][size_t(plane)] = (colour >> plane) & 1 ? 0xFF : 0x00;
    }
  }
  return tiles;
}();

// The tile bytes of a colour (bits 0-3).
const std::array<uint8_t, platform::kPlaneCount>& TilesOf(uint16_t colour) {
  return kTilesOfColour[colour & 0x0F];
}

// Where the full-width glyph of `code` lies: the character generator
// window's 32 bytes, read with the ports set and reset as for a copy out of
// the window.
const uint8_t* FullWidthGlyphOf(platform::KanjiRom& rom, uint16_t code) {
  rom.WritePort68(kDotAccess);
  const uint16_t v = static_cast<uint16_t>(SjisToJis(code) - kJisRowOffset);
  rom.WritePortA3(static_cast<uint8_t>(v >> 8));
  rom.WritePortA1(static_cast<uint8_t>(v & 0xFF));
  // The window's pattern stays put while the code does: what a copy out of
  // it would read.
  const uint8_t* glyph = rom.WindowBytes();
  rom.WritePort68(kCodeAccess);
  return glyph;
}

// Where the glyph of `code` lies: its 16 bytes in the half-width font below
// 256, else the character generator window's 32 bytes.
const uint8_t* GlyphOf(uint16_t code) {
  if (code < 256) return &ankFont[code * kGlyphBytes];
  return FullWidthGlyphOf(platform::MachineKanjiRom(), code);
}

// Sixteen bytes handled together, and the same bytes as eight pairs.
using Bytes = uint8_t __attribute__((vector_size(platform::OpaqueBlock::kChunkBytes)));
using Pairs = uint16_t __attribute__((vector_size(platform::OpaqueBlock::kChunkBytes)));

// Each byte of a vector set to `v`.
Bytes SplatBytes(uint8_t v) {
  return Bytes{v, v, v, v, v, v, v, v, v, v, v, v, v, v, v, v};
}

Bytes LoadBytes(const uint8_t* from) {
  Bytes bytes;
  std::memcpy(&bytes, from, sizeof bytes);
  return bytes;
}

// The masks of a move right by 0-7 bits done on byte pairs: the bits of
// each byte that stay in it, and those that come in from the byte before.
struct ShiftMasks {
  alignas(16) uint16_t keepHigh[8];
  alignas(16) uint16_t keepLow[8];
};
constexpr std::array<ShiftMasks, 8> kShiftMasks = [] {
  std::array<ShiftMasks, 8> masks{};
  for (int shift = 0; shift < 8; ++shift) {
    for (int lane = 0; lane < 8; ++lane) {
      masks[size_t(shift)].keepHigh[lane] = uint16_t((0xFF >> shift) * 0x0101);
      masks[size_t(shift)].keepLow[lane] = uint16_t((0xFF << (8 - shift) & 0xFF) * 0x0101);
    }
  }
  return masks;
}();

// Each byte of `here` moved right by `shift` (0-7) bits, the low bits of the
// matching byte of `before` coming in at its left, for many columns. The
// bytes are shifted in pairs and the bits that cross into the pair's other
// byte masked off.
class ColumnShift {
 public:
  explicit ColumnShift(int shift) : shift_(shift) {
    std::memcpy(&keepHigh_, kShiftMasks[size_t(shift)].keepHigh, sizeof keepHigh_);
    std::memcpy(&keepLow_, kShiftMasks[size_t(shift)].keepLow, sizeof keepLow_);
  }
  Bytes operator()(Bytes here, Bytes before) const {
    return Bytes(((Pairs(here) >> shift_) & keepHigh_) |
                 ((Pairs(before) << (8 - shift_)) & keepLow_));
  }

 private:
  int shift_;
  Pairs keepHigh_;
  Pairs keepLow_;
};

// The numbers 0-15 with their four bits in reverse order.
constexpr int kReversedFourBits[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};

// Sixteen columns of sixteen bytes (byte r of column k is row r's byte k)
// turned into sixteen rows, stored at rows[r] + at. Four rounds of
// interleaving the bytes of vector pairs make the turn, with the vectors
// taken and given in the order of their numbers' bits reversed.
void TurnColumnsIntoRows(const Bytes* columns, uint8_t (*rows)[platform::OpaqueBlock::kMostWidth],
                         int at) {
  Bytes m[16];
#pragma GCC unroll 16
  for (int v = 0; v < 16; ++v) m[v] = columns[kReversedFourBits[v]];
#pragma GCC unroll 4
  for (int round = 0; round < 4; ++round) {
    Bytes next[16];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
      next[i] = __builtin_shufflevector(m[2 * i], m[2 * i + 1], 0, 16, 1, 17, 2, 18, 3, 19, 4, 20,
                                        5, 21, 6, 22, 7, 23);
      next[i + 8] = __builtin_shufflevector(m[2 * i], m[2 * i + 1], 8, 24, 9, 25, 10, 26, 11, 27,
                                            12, 28, 13, 29, 14, 30, 15, 31);
    }
#pragma GCC unroll 16
    for (int v = 0; v < 16; ++v) m[v] = next[v];
  }
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) {
    std::memcpy(rows[kReversedFourBits[i]] + at, &m[i], sizeof m[i]);
  }
}

// A row of opaque cells side by side, written in one go. Every cell is a
// whole number of bytes wide, so the cells' glyphs are kept unshifted as
// columns of 16 row bytes; writing moves the columns right by x mod 8, turns
// them into rows, and has the charger read and write each plane row once
// with ink and paper together. That is what the cells' blitters do one after
// the other, since the cells cover different pixels.
class CellRow {
 public:
  static constexpr int kRows = 16;
  // Bytes of cells one row holds: a shifted row has one more, and the
  // charger's block takes at most a VRAM line.
  static constexpr int kMostBytes = 64;

  explicit CellRow(int x) : x_(x) {}
  int bytes() const { return bytes_; }
  // Whether a cell of `cellBytes` still fits.
  bool Fits(int cellBytes) const { return bytes_ + cellBytes <= kMostBytes; }

  // Whether a row of `bytes` bytes of cells at (x, y) can take the block
  // write: inside the planes, and no VRAM byte shared by two of its rows (so
  // that the rows' order does not matter).
  static bool FitsBlock(int x, int bytes, int y, int bytesPerLine) {
    const int span = bytes + (x & 7 ? 1 : 0);
    if (bytes <= 0 || bytes > kMostBytes || bytesPerLine < span) return false;
    const long offset = static_cast<long>(y) * bytesPerLine + (x >> 3);
    const long last = offset + static_cast<long>(kRows - 1) * bytesPerLine + span - 1;
    return offset >= 0 && last < platform::kPlaneBytes;
  }

  // Appends a cell of `cellBytes` (1 or 2) from a glyph of 16 rows of that
  // many bytes; the row holds at most kMostBytes.
  void Append(const uint8_t* glyph, int cellBytes) {
    if (cellBytes == 1) {
      columns_[bytes_] = LoadBytes(glyph);
    } else {
      // Rows of two bytes, left first: the even bytes are the left column.
      const Bytes top = LoadBytes(glyph);
      const Bytes bottom = LoadBytes(glyph + 16);
      columns_[bytes_] = __builtin_shufflevector(top, bottom, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20,
                                                 22, 24, 26, 28, 30);
      columns_[bytes_ + 1] = __builtin_shufflevector(top, bottom, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19,
                                                     21, 23, 25, 27, 29, 31);
    }
    bytes_ += cellBytes;
  }

  // Writes the row at (x, y) in a TextColour; FitsBlock must hold for it.
  void Write(int y, uint16_t colour, int bytesPerLine) {
    constexpr int kChunk = platform::OpaqueBlock::kChunkBytes;
    const int shift = x_ & 7;
    const int span = bytes_ + (shift ? 1 : 0);
    // The block starts at the 16-byte boundary at or before the row's first
    // byte, so that its chunks of the planes are aligned as the planes are:
    // its first `lead` bytes are left as they are.
    const long offset = static_cast<long>(y) * bytesPerLine + (x_ >> 3);
    const int lead = static_cast<int>(offset % kChunk);
    platform::OpaqueBlock& block = block_;
    block.rows = kRows;
    block.width = lead + span;
    const int chunks = (block.width + kChunk - 1) / kChunk;
    // The columns moved right, whole chunks of them, 0 before and past the
    // cells: the chunks cleared first, then the cells' columns and the one
    // after them (0, past the last cell) moved in.
    Bytes shifted[platform::OpaqueBlock::kMostWidth];
    for (int k = 0; k < chunks * kChunk; k += kChunk) {
#pragma GCC unroll 16
      for (int j = 0; j < kChunk; ++j) shifted[k + j] = Bytes{};
    }
    columns_[bytes_] = Bytes{};
    const ColumnShift moved(shift);
    Bytes before{};
#pragma GCC unroll 4
    for (int k = 0; k < span; ++k) {
      const Bytes here = columns_[k];
      shifted[lead + k] = moved(here, before);
      before = here;
    }
    for (int chunk = 0; chunk < chunks; ++chunk) {
      TurnColumnsIntoRows(shifted + chunk * kChunk, block.ink, chunk * kChunk);
      // The cell: the same move of a row of FFh bytes.
      const Bytes index = Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15} +
                          SplatBytes(uint8_t(chunk * kChunk - lead));
      const Bytes cells = SplatBytes(uint8_t(bytes_));
      const Bytes cell = moved(Bytes(index < cells), Bytes(index - SplatBytes(1) < cells));
      std::memcpy(block.cell + chunk * kChunk, &cell, sizeof cell);
    }
    platform::Grcg& grcg = platform::MachineGrcg();
    grcg.WriteMode(kGrcgReadModifyWrite);
    grcg.ModifyWriteOpaqueBlock(platform::MachineVram(), static_cast<uint32_t>(offset - lead),
                                bytesPerLine, block, TilesOf(colour >> 8), TilesOf(colour));
    grcg.WriteMode(kGrcgOff);
  }

 private:
  int x_;
  int bytes_ = 0;
  // Column k: byte k of each of the 16 rows; one more for the 0 column past
  // the cells.
  Bytes columns_[kMostBytes + 1];
  platform::OpaqueBlock block_;
};

void BlitOpaque(int x, int y, const uint8_t* glyph, int rows, int width, uint16_t colour,
                int bytesPerLine) {
  if (rows == CellRow::kRows && CellRow::FitsBlock(x, width, y, bytesPerLine)) {
    CellRow cell(x);
    cell.Append(glyph, width);
    cell.Write(y, colour, bytesPerLine);
    return;
  }
  BlitOpaqueByPasses(x, y, glyph, rows, width, colour, bytesPerLine);
}

void BlitTransparent(int x, int y, const uint8_t* glyph, int rows, int width, uint16_t colour,
                     int bytesPerLine) {
  platform::Grcg& grcg = platform::MachineGrcg();
  grcg.WriteMode(kGrcgReadModifyWrite);
  LoadTiles(grcg, colour);
  BlitPass(x, y, glyph, rows, width, 0x00, bytesPerLine);
  grcg.WriteMode(kGrcgOff);
}

// The directory part of the program path with its trailing separator, or
// nothing when the path has none. The last '\' (or '/', which separates
// directories on the host too) counts only as a whole character: the trail
// byte of a double-byte character is not a separator.
std::optional<std::string> ProgramDirectory(const std::string& programPath) {
  long lastSeparator = -1;
  for (size_t i = 0; i < programPath.size(); ++i) {
    const auto b = static_cast<uint8_t>(programPath[i]);
    if (platform::IsSjisLeadByte(b)) {
      if (i + 1 == programPath.size()) break;
      ++i;
    } else if (b == '\\' || b == '/') {
      lastSeparator = static_cast<long>(i);
    }
  }
  if (lastSeparator < 0) return std::nullopt;
  return programPath.substr(0, size_t(lastSeparator) + 1);
}

}  // namespace

const std::array<uint8_t, 4096>& AnkFontTable() {
  return ankFont;
}

void ReadAnkFontFromRom() {
  // The BIOS puts two size bytes before the 16 pattern rows.
  uint8_t pattern[2 + kGlyphBytes];
  for (int n = 0; n < 256; ++n) {
    platform::crtbios::ReadFontPattern(static_cast<uint16_t>(0x8000 | n), pattern);
    std::memcpy(&ankFont[n * kGlyphBytes], pattern + 2, kGlyphBytes);
  }
}

void LoadAnkFont(const char* programPath) {
  platform::WriteConsoleText(STDOUT_FILENO, "\nWait a moment.");
  const std::optional<std::string> directory = ProgramDirectory(programPath);
  const std::string cacheDirectory =
      directory ? platform::CacheDirectory(*directory) : std::string();
  // The parsed host font is cached beside the half-width font; the limits on
  // the program path below are the half-width cache's own.
  platform::UseFontCache(cacheDirectory);
  // A program path this long left no room for the cache name in the 128-byte
  // path buffer of the original, so the cache is not used at all; nor is it
  // without a directory to put it in.
  if (std::strlen(programPath) > kLongestCachedProgramPath || cacheDirectory.empty()) {
    ReadAnkFontFromRom();
    return;
  }
  const std::string cachePath = cacheDirectory + kCacheFileName;

  static std::array<uint8_t, kAnkFontBytes> transfer;
  int handle = platform::dos::OpenRead(cachePath);
  if (handle >= 0) {
    long got = platform::dos::Read(handle, transfer.data(), transfer.size());
    platform::dos::Close(handle);
    if (got > static_cast<long>(kAnkFontBytes) - 1) {
      ankFont = transfer;
      return;
    }
  }
  // Missing, unreadable or short: take the ROM and (re)write the cache; a
  // cache that cannot be created is silently done without.
  ReadAnkFontFromRom();
  transfer = ankFont;
  if (!platform::MakeCacheDirectory(cacheDirectory)) return;
  handle = platform::dos::Create(cachePath);
  if (handle < 0) return;
  platform::dos::Write(handle, transfer.data(), transfer.size());
  platform::dos::Close(handle);
}

uint16_t SjisToJis(uint16_t code) {
  const unsigned s1 = code >> 8;
  const unsigned s2 = code & 0xFF;
  unsigned j1 = s1 <= 0x9F ? s1 - 0x71 : s1 - 0xB1;
  unsigned j2 = s2;
  j1 = 2 * j1 + 1;
  if (j2 > 0x7F) --j2;
  if (j2 >= 0x9E) {
    j2 -= 0x7D;
    ++j1;
  } else {
    j2 -= 0x1F;
  }
  return static_cast<uint16_t>((j1 & 0xFF) << 8 | (j2 & 0xFF));
}

int FetchGlyph(uint16_t code, uint8_t* buffer) {
  std::memcpy(buffer, GlyphOf(code), code < 256 ? kGlyphBytes : 2 * kGlyphBytes);
  return 0;
}

void DrawChar(int x, int y, uint16_t code, uint16_t colour, int screenWidth) {
  uint8_t glyph[32];
  FetchGlyph(code, glyph);
  if (code >= 256) {
    BlitCell16x16(x, y, glyph, colour, screenWidth / 8);
  } else {
    BlitCell8x16(x, y, glyph, colour, screenWidth / 8);
  }
}

void DrawText(int x, int y, const char* text, uint16_t colour, int screenWidth) {
  const int bytesPerLine = screenWidth / 8;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  platform::KanjiRom& rom = platform::MachineKanjiRom();
  // The length in bytes of the character at `at`, 0 at the end of the text
  // or at a lone lead byte there (which is not drawn).
  const auto lengthAt = [](const uint8_t* at) {
    if (!platform::IsSjisLeadByte(*at)) return *at == 0 ? 0 : 1;
    return at[1] == 0 ? 0 : 2;
  };
  while (lengthAt(p) != 0) {
    // A run of characters that one CellRow holds, written in one go where it
    // fits the block write, else cell by cell.
    const uint8_t* run = p;
    CellRow row(x);
    for (int length; (length = lengthAt(p)) != 0 && row.Fits(length); p += length) {
      row.Append(length == 1 ? &ankFont[*p * kGlyphBytes]
                             : FullWidthGlyphOf(rom, static_cast<uint16_t>(p[0] << 8 | p[1])),
                 length);
    }
    if (CellRow::FitsBlock(x, row.bytes(), y, bytesPerLine)) {
      row.Write(y, colour, bytesPerLine);
      x += 8 * row.bytes();
      continue;
    }
    for (int length; run < p; run += length) {
      length = lengthAt(run);
      const uint16_t code = length == 1 ? *run : static_cast<uint16_t>(run[0] << 8 | run[1]);
      DrawChar(x, y, code, colour, screenWidth);
      x += 8 * length;
    }
  }
}

void BlitCell8x16(int x, int y, const uint8_t* glyph, uint16_t colour, int bytesPerLine) {
  BlitOpaque(x, y, glyph, 16, 1, colour, bytesPerLine);
}

void BlitCell16x16(int x, int y, const uint8_t* glyph, uint16_t colour, int bytesPerLine) {
  BlitOpaque(x, y, glyph, 16, 2, colour, bytesPerLine);
}

void BlitMask16x16(int x, int y, const uint8_t* glyph, uint16_t colour, int bytesPerLine) {
  BlitTransparent(x, y, glyph, 16, 2, colour, bytesPerLine);
}

void BlitMask8x8(int x, int y, const uint8_t* glyph, uint16_t colour, int bytesPerLine) {
  BlitTransparent(x, y, glyph, 8, 1, colour, bytesPerLine);
}

}  // namespace qob::pc98
