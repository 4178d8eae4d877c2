// The kanji character generator: dot access through ports 68h, A1h and A3h,
// the glyph read through the window at segment A400h. Glyphs come from a
// font installed on the host (QOB_FONT or the unifont package).
#pragma once

#include <cstdint>

namespace qob::platform {

class KanjiRom {
 public:
  void WritePort68(uint8_t value);  // 0Bh dot access, 0Ah code access
  void WritePortA1(uint8_t value);  // JIS second byte
  void WritePortA3(uint8_t value);  // JIS first byte - 20h
  // Byte `offset` (0-31) of the window: 16 rows of 2 bytes, left byte first,
  // bit 7 leftmost, 1 = ink. A code with no glyph reads as an empty cell.
  uint8_t ReadWindow(int offset) const;
  void reset();
};

KanjiRom& MachineKanjiRom();

// The 8x16 half-width glyph of code n (0-255) from the host font: codes
// 20h-7Eh JIS X 0201 Roman, A1h-DFh half-width katakana, others empty.
void HalfWidthGlyph(uint8_t code, uint8_t (&rows)[16]);

}  // namespace qob::platform
