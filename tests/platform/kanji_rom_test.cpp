// Glyphs from the host font: half-width codes as JIS X 0201, full-width ones
// through the character generator's ports and window and the font read of
// the CRT BIOS; QOB_FONT and a missing font.
#include "platform/kanji_rom.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/crtbios.h"
#include "platform/machine.h"

namespace qob::platform {
namespace {

std::vector<uint8_t> Hex(const char* digits) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; digits[i] && digits[i + 1]; i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(digits + i, 2), nullptr, 16)));
  }
  return bytes;
}

std::vector<uint8_t> Half(uint8_t code) {
  uint8_t rows[16];
  HalfWidthGlyph(code, rows);
  return {rows, rows + 16};
}

TEST(KanjiRomTest, HalfWidthCodesAreJisRomanAndKatakana) {
  // The unifont glyphs of U+0041, U+00A5 (5Ch, the yen sign of JIS X 0201),
  // U+203E (7Eh, the overline) and U+FF71 (B1h, half-width katakana a).
  EXPECT_EQ(Half(0x41), Hex("0000000018242442427E424242420000"));
  EXPECT_EQ(Half(0x5C), Hex("00000000412214087F087F0808080000"));
  EXPECT_EQ(Half(0x7E), Hex("7E000000000000000000000000000000"));
  EXPECT_EQ(Half(0xB1), Hex("00007F01090A0A080808081010202000"));
  const std::vector<uint8_t> empty(16, 0);
  for (int code : {0x00, 0x1F, 0x20, 0x7F, 0x80, 0xA0, 0xE0, 0xFF}) {
    EXPECT_EQ(Half(static_cast<uint8_t>(code)), empty) << code;
  }
}

TEST(KanjiRomTest, WindowShowsTheGlyphOfTheCodeInDotAccess) {
  // JIS 2422h is あ (U+3042).
  const std::vector<uint8_t> hiraganaA =
      Hex("00000100010001601F800200022003F806240A421282210222041C0800300000");
  FreshMachine machine;
  KanjiRom& rom = MachineKanjiRom();
  rom.WritePort68(0x0B);
  rom.WritePortA3(0x24 - 0x20);
  rom.WritePortA1(0x22);
  std::vector<uint8_t> window;
  for (int offset = 0; offset < 32; ++offset) window.push_back(rom.ReadWindow(offset));
  EXPECT_EQ(window, hiraganaA);
  EXPECT_EQ(rom.ReadWindow(32), 0);
  // Back in code access the window holds no pattern.
  rom.WritePort68(0x0A);
  EXPECT_EQ(rom.ReadWindow(5), 0);
  // A code without a glyph (row 2Fh is unassigned) reads as an empty cell.
  rom.WritePort68(0x0B);
  rom.WritePortA3(0x2F - 0x20);
  rom.WritePortA1(0x21);
  for (int offset = 0; offset < 32; ++offset) EXPECT_EQ(rom.ReadWindow(offset), 0);
}

TEST(KanjiRomTest, NarrowGlyphsAreCentredInAFullWidthCell) {
  // JIS 2621h is the Greek capital alpha, 8 pixels wide in unifont.
  uint8_t rows[32];
  FullWidthGlyph(0x2621, rows);
  const std::vector<uint8_t> alpha = Hex("0000000018242442427E424242420000");
  for (int row = 0; row < 16; ++row) {
    EXPECT_EQ(rows[2 * row], alpha[row] >> 4) << row;
    EXPECT_EQ(rows[2 * row + 1], static_cast<uint8_t>(alpha[row] << 4)) << row;
  }
  // Outside JIS X 0208: empty.
  FullWidthGlyph(0x7F21, rows);
  EXPECT_EQ(std::count(rows, rows + 32, 0), 32);
  FullWidthGlyph(0x2120, rows);
  EXPECT_EQ(std::count(rows, rows + 32, 0), 32);
}

TEST(KanjiRomTest, FontPatternReadGivesSizesThenRows) {
  uint8_t buffer[34] = {};
  crtbios::ReadFontPattern(0x8041, buffer);
  EXPECT_EQ(buffer[0], 0x01);
  EXPECT_EQ(buffer[1], 0x02);
  EXPECT_EQ(std::vector<uint8_t>(buffer + 2, buffer + 18), Half(0x41));
  crtbios::ReadFontPattern(0x2422, buffer);
  EXPECT_EQ(buffer[0], 0x02);
  EXPECT_EQ(buffer[1], 0x02);
  EXPECT_EQ(buffer[2 + 2 * 4], 0x1F);  // row 4 of あ: 1F80
}

TEST(KanjiRomTest, FontPathSettingReplacesTheFont) {
  const std::string path = ::testing::TempDir() + "qob_font_" + std::to_string(getpid()) + ".hex";
  std::FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("0041:FF00FF00FF00FF00FF00FF00FF00FF00\n", file);
  std::fputs("bad line\n3042:", file);  // malformed lines are passed over
  std::fputs("\n3044:0123\n", file);
  std::fclose(file);
  // The font is loaded once per process: run in a fresh one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("QOB_FONT", path.c_str(), 1);
        uint8_t rows[16];
        HalfWidthGlyph(0x41, rows);
        uint8_t kanji[32];
        FullWidthGlyph(0x2422, kanji);
        std::exit(rows[0] == 0xFF && rows[1] == 0 && kanji[6] == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  std::remove(path.c_str());
}

TEST(KanjiRomTest, MissingFontAtFirstUseNamesTheFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("QOB_FONT", "/nonexistent/qob.hex", 1);
        uint8_t rows[16];
        HalfWidthGlyph(0x41, rows);
        std::exit(0);
      },
      ::testing::ExitedWithCode(2), "/nonexistent/qob.hex");
}

}  // namespace
}  // namespace qob::platform
