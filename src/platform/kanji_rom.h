// The kanji character generator: dot access through ports 68h, A1h and A3h,
// the glyph read through the window at segment A400h. Glyphs come from a
// font installed on the host (QOB_FONT or the unifont package).
#pragma once

#include <cstdint>
#include <string>

namespace qob::platform {

class KanjiRom {
 public:
  // Port 68h, the display mode port: 0Bh selects dot access (the window shows
  // the glyph of the code in A1h/A3h), 0Ah code access (the window reads 0).
  static constexpr uint8_t kDotAccess = 0x0B;
  static constexpr uint8_t kCodeAccess = 0x0A;

  void WritePort68(uint8_t value) {  // 0Bh dot access, 0Ah code access
    if (value == kDotAccess) dotAccess_ = true;
    if (value == kCodeAccess) dotAccess_ = false;
  }
  // A write of the value a port already holds keeps the glyph latched.
  void WritePortA1(uint8_t value) {  // JIS second byte
    if (value != secondByte_) latched_ = nullptr;
    secondByte_ = value;
  }
  void WritePortA3(uint8_t value) {  // JIS first byte - 20h
    if (value != firstByte_) latched_ = nullptr;
    firstByte_ = value;
  }
  // Byte `offset` (0-31) of the window: 16 rows of 2 bytes, left byte first,
  // bit 7 leftmost, 1 = ink. A code with no glyph reads as an empty cell.
  uint8_t ReadWindow(int offset) const;
  // Bytes offset .. offset + count - 1 of the window into `to`, as a string
  // move out of segment A400h reads them: the same as ReadWindow of each.
  void CopyWindow(int offset, uint8_t* to, int count) const;
  // The window's 32 bytes where they lie, for a caller that moves them
  // itself: what ReadWindow of each gives until the next port write.
  const uint8_t* WindowBytes() const {
    if (dotAccess_ && latched_ != nullptr) return latched_;
    return LatchWindow();
  }
  bool dotAccess() const { return dotAccess_; }
  void reset();

 private:
  static constexpr int kWindowBytes = 32;

  // WindowBytes where no glyph is latched or in code access.
  const uint8_t* LatchWindow() const;

  bool dotAccess_ = false;  // port 68h: 0Bh sets it, 0Ah clears it
  uint8_t secondByte_ = 0;  // port A1h
  uint8_t firstByte_ = 0;   // port A3h (JIS first byte - 20h)
  // The glyph of the code in A1h/A3h, looked up in the font at the first
  // read after a port write and kept until the next one, as the window holds
  // its pattern while the code stays; null until then.
  mutable const uint8_t* latched_ = nullptr;
};

KanjiRom& MachineKanjiRom();

// The 8x16 half-width glyph of code n (0-255) from the host font: codes
// 20h-7Eh JIS X 0201 Roman, A1h-DFh half-width katakana, others empty.
void HalfWidthGlyph(uint8_t code, uint8_t (&rows)[16]);

// The 16x16 glyph of a JIS X 0208 code (first byte in the high byte, both
// bytes 21h-7Eh): 16 rows of 2 bytes, left byte first. Empty when the code is
// outside the set or the font has no glyph for it.
void FullWidthGlyph(uint16_t jis, uint8_t (&rows)[32]);

// The font file in use: QOB_FONT, or the unifont package's Japanese font.
std::string FontPath();
// Where the parsed font is cached between runs (a directory with its
// trailing '/', or empty for none): set before the first glyph is read.
void UseFontCache(const std::string& directory);
// Whether the font file can be read; error names the file and the reason.
bool CheckFont(std::string& error);

}  // namespace qob::platform
