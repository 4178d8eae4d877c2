// Text output into graphics VRAM (first landing: the interface only).
#include "pc98/text.h"

namespace qob::pc98 {
namespace {
std::array<uint8_t, 4096> ankFont{};
}
void LoadAnkFont(const char*) {}
void ReadAnkFontFromRom() {}
const std::array<uint8_t, 4096>& AnkFontTable() {
  return ankFont;
}
uint16_t SjisToJis(uint16_t code) {
  return code;
}
int FetchGlyph(uint16_t, uint8_t*) {
  return 0;
}
void DrawChar(int, int, uint16_t, uint16_t, int) {}
void DrawText(int, int, const char*, uint16_t, int) {}
void BlitCell8x16(int, int, const uint8_t*, uint16_t, int) {}
void BlitCell16x16(int, int, const uint8_t*, uint16_t, int) {}
void BlitMask16x16(int, int, const uint8_t*, uint16_t, int) {}
void BlitMask8x8(int, int, const uint8_t*, uint16_t, int) {}
}  // namespace qob::pc98
