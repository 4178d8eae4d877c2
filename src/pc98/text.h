// Text output into graphics VRAM: the half-width font (from the character
// generator or its cache file beside the program), the full-width glyphs of
// the kanji character generator, and the four glyph blitters that paint a
// cell into the four planes through the GRCG.
#pragma once

#include <array>
#include <cstdint>

namespace qob::pc98 {

// Fills the half-width font from the cache file "QOBANKCG.FNT" in the
// directory of the program file, or from the character generator (rewriting
// the cache when it was missing or short). Prints "\nWait a moment." first.
void LoadAnkFont(const char* programPath);
// Fills the half-width font with the 256 8x16 patterns of the CRT BIOS.
void ReadAnkFontFromRom();
// 256 glyphs of 16 rows; byte r of glyph n is row r of code n, bit 7 leftmost.
const std::array<uint8_t, 4096>& AnkFontTable();

// The JIS code of a Shift-JIS double-byte code (lead byte high, trail low).
uint16_t SjisToJis(uint16_t code);
// Copies the glyph of `code` into `buffer` (32 bytes): 16 bytes of the
// half-width font below 256, else 32 bytes (16 rows of 2) from the kanji
// generator. Returns 0.
int FetchGlyph(uint16_t code, uint8_t* buffer);

// Draws one opaque cell (8x16 below 256, 16x16 otherwise) with its top-left
// pixel at (x, y) in a TextColour; screenWidth in pixels.
void DrawChar(int x, int y, uint16_t code, uint16_t colour, int screenWidth);
// Draws a NUL-terminated Shift-JIS string from (x, y) left to right; a lone
// lead byte at the end is not drawn. No wrapping, no clipping.
void DrawText(int x, int y, const char* text, uint16_t colour, int screenWidth);

// The glyph blitters. (x, y) is the cell's top-left pixel, bytesPerLine the
// bytes of one VRAM plane line. The opaque cells take ink in bits 8-11 and
// paper in bits 0-3 of a TextColour; the masks paint only the glyph's 1 bits
// in the colour of bits 0-3. Pixels beside the cell are never touched.
void BlitCell8x16(int x, int y, const uint8_t* glyph, uint16_t colour, int bytesPerLine);
void BlitCell16x16(int x, int y, const uint8_t* glyph, uint16_t colour, int bytesPerLine);
void BlitMask16x16(int x, int y, const uint8_t* glyph, uint16_t colour, int bytesPerLine);
void BlitMask8x8(int x, int y, const uint8_t* glyph, uint16_t colour, int bytesPerLine);

// Ink in bits 8-11, paper in bits 0-3.
inline constexpr uint16_t TextColour(int ink, int paper) {
  return uint16_t(ink << 8 | paper);
}

}  // namespace qob::pc98
