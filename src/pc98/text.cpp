// Text output into graphics VRAM: the half-width font and its cache file, the
// kanji character generator, and the glyph blitters through the GRCG.
#include "pc98/text.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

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
// A program path this long leaves no room for the cache name in the 128-byte
// path buffer, so the cache is not used at all.
constexpr size_t kLongestCachedProgramPath = 114;
constexpr size_t kPathBufferBytes = 128;

// GRCG mode register values.
constexpr uint8_t kGrcgOff = 0x00;
constexpr uint8_t kGrcgReadModifyWrite = 0xC0;  // charger on, RMW, all planes enabled

// Character generator control.
constexpr uint8_t kDotAccess = 0x0B;   // port 68h: read glyph dots through the window
constexpr uint8_t kCodeAccess = 0x0A;  // port 68h: back to code access
constexpr uint16_t kJisRowOffset = 0x2000;

std::array<uint8_t, kAnkFontBytes> ankFont{};

bool IsLeadByte(uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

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

void BlitOpaque(int x, int y, const uint8_t* glyph, int rows, int width, uint16_t colour,
                int bytesPerLine) {
  platform::Grcg& grcg = platform::MachineGrcg();
  grcg.WriteMode(kGrcgReadModifyWrite);
  LoadTiles(grcg, colour >> 8);  // ink
  BlitPass(x, y, glyph, rows, width, 0x00, bytesPerLine);
  LoadTiles(grcg, colour);  // paper, under the inverted glyph
  BlitPass(x, y, glyph, rows, width, 0xFF, bytesPerLine);
  grcg.WriteMode(kGrcgOff);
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
// false when the path has none. The last '\' (or '/', which separates
// directories on the host too) counts only as a whole character: the trail
// byte of a double-byte character is not a separator.
bool ProgramDirectory(const char* programPath, char (&directory)[kPathBufferBytes]) {
  if (std::snprintf(directory, sizeof directory, "%s", programPath) < 0) return false;
  long lastSeparator = -1;
  for (size_t i = 0; directory[i] != '\0'; ++i) {
    const auto b = static_cast<uint8_t>(directory[i]);
    if (IsLeadByte(b)) {
      if (directory[i + 1] == '\0') break;
      ++i;
    } else if (b == '\\' || b == '/') {
      lastSeparator = static_cast<long>(i);
    }
  }
  if (lastSeparator < 0) return false;
  directory[lastSeparator + 1] = '\0';
  return true;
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
  if (std::strlen(programPath) > kLongestCachedProgramPath) {
    ReadAnkFontFromRom();
    return;
  }
  char directory[kPathBufferBytes];
  if (!ProgramDirectory(programPath, directory)) {
    ReadAnkFontFromRom();
    return;
  }
  char cachePath[kPathBufferBytes];
  // The directory has at most 114 characters, so the name always fits.
  if (std::snprintf(cachePath, sizeof cachePath, "%s%s", directory, kCacheFileName) >=
      static_cast<int>(sizeof cachePath)) {
    ReadAnkFontFromRom();
    return;
  }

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
  if (code < 256) {
    std::memcpy(buffer, &ankFont[code * kGlyphBytes], kGlyphBytes);
    return 0;
  }
  platform::KanjiRom& rom = platform::MachineKanjiRom();
  rom.WritePort68(kDotAccess);
  const uint16_t v = static_cast<uint16_t>(SjisToJis(code) - kJisRowOffset);
  rom.WritePortA3(static_cast<uint8_t>(v >> 8));
  rom.WritePortA1(static_cast<uint8_t>(v & 0xFF));
  for (int i = 0; i < 32; ++i) buffer[i] = rom.ReadWindow(i);
  rom.WritePort68(kCodeAccess);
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
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  while (*p != 0) {
    uint16_t code = *p++;
    if (IsLeadByte(static_cast<uint8_t>(code))) {
      if (*p == 0) return;  // a lone lead byte at the end is not drawn
      code = static_cast<uint16_t>(code << 8 | *p++);
    }
    DrawChar(x, y, code, colour, screenWidth);
    x += code >= 256 ? 16 : 8;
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
