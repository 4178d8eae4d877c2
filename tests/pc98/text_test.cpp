// Text output: Shift-JIS to JIS, the glyph blitters on the four planes, text
// strings, and the half-width font cache beside the program file.
#include "pc98/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/grcg.h"
#include "platform/kanji_rom.h"
#include "platform/machine.h"
#include "ui/screen_probe.h"

namespace qob::pc98 {
namespace {

using testing::FillPattern;
using testing::PatternColour;
using testing::Pixel;

TEST(SjisToJis, ConvertsAcrossTheSeamsOfItsRanges) {
  struct Case {
    uint16_t sjis, jis;
  };
  const Case cases[] = {
      {0x889F, 0x3021},  // the first kanji
      {0x82A0, 0x2422},  // hiragana a
      {0x8140, 0x2121},  // the full-width blank, first of all
      {0x835C, 0x253D},  // katakana so: a trail byte of 5Ch
      {0x837E, 0x255F},  // last trail byte below 7Fh
      {0x8380, 0x2560},  // first trail byte above it
      {0x839E, 0x257E},  // the last of the odd row
      {0x839F, 0x2621},  // from here the trail byte opens the next (even) row
      {0x9FFC, 0x5E7E},  // the last code before the gap at A0h-DFh
      {0xE040, 0x5F21},  // the first code after it
      {0xEAA4, 0x7426},  // the last JIS X 0208 character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SjisToJis(c.sjis), c.jis) << std::hex << c.sjis;
  }
}

// The four blitters, each at every bit offset, over a patterned screen: the
// cell gets ink where the glyph has 1s and (opaque cells) paper elsewhere,
// and every pixel around it keeps its colour.
TEST(GlyphBlitters, PaintTheCellAndNothingBesideItAtEveryBitOffset) {
  enum Kind { Cell8x16, Cell16x16, Mask16x16, Mask8x8 };
  struct Blitter {
    Kind kind;
    int width, rows;
    bool opaque;
  };
  const Blitter blitters[] = {{Cell8x16, 8, 16, true},
                              {Cell16x16, 16, 16, true},
                              {Mask16x16, 16, 16, false},
                              {Mask8x8, 8, 8, false}};
  // An irregular glyph: every row different, both edge columns used.
  uint8_t glyph[32];
  for (int i = 0; i < 32; ++i) glyph[i] = static_cast<uint8_t>(0x81 ^ (i * 37));
  const int ink = 9;
  const int paper = 6;
  for (const Blitter& b : blitters) {
    for (int shift = 0; shift < 8; ++shift) {
      platform::FreshMachine machine;
      FillPattern();
      const int x = 200 + shift;
      const int y = 100;
      const uint16_t colour = b.opaque ? TextColour(ink, paper) : uint16_t(ink);
      switch (b.kind) {
        case Cell8x16:
          BlitCell8x16(x, y, glyph, colour, 80);
          break;
        case Cell16x16:
          BlitCell16x16(x, y, glyph, colour, 80);
          break;
        case Mask16x16:
          BlitMask16x16(x, y, glyph, colour, 80);
          break;
        case Mask8x8:
          BlitMask8x8(x, y, glyph, colour, 80);
          break;
      }
      EXPECT_FALSE(platform::MachineGrcg().enabled());
      std::string off;
      for (int py = y - 2; py < y + b.rows + 2; ++py) {
        for (int px = x - 9; px < x + b.width + 9; ++px) {
          int want = PatternColour(px, py);
          const bool inside = px >= x && px < x + b.width && py >= y && py < y + b.rows;
          if (inside) {
            const int bytes = b.width / 8;
            const int column = px - x;
            const bool bit = (glyph[(py - y) * bytes + column / 8] << (column % 8)) & 0x80;
            if (bit) {
              want = ink;
            } else if (b.opaque) {
              want = paper;
            }
          }
          if (Pixel(px, py) != want && off.size() < 200) {
            off += std::to_string(px) + "," + std::to_string(py) + " ";
          }
        }
      }
      EXPECT_EQ(off, "") << "blitter " << b.kind << " at x mod 8 = " << shift;
    }
  }
}

// A cell in the last bytes of the planes, and one that runs past them: the
// rows on the screen are painted, the rest is dropped.
TEST(GlyphBlitters, PaintUpToTheEndOfThePlanes) {
  uint8_t glyph[32];
  for (int i = 0; i < 32; ++i) glyph[i] = static_cast<uint8_t>(0x5A ^ (i * 29));
  for (const int y : {384, 392}) {
    platform::FreshMachine machine;
    FillPattern();
    BlitCell16x16(624, y, glyph, TextColour(12, 3), 80);
    EXPECT_FALSE(platform::MachineGrcg().enabled());
    std::string off;
    for (int py = y - 1; py < platform::kScreenHeight; ++py) {
      for (int px = 600; px < platform::kScreenWidth; ++px) {
        int want = PatternColour(px, py);
        if (px >= 624 && py >= y) {
          const int column = px - 624;
          want = (glyph[(py - y) * 2 + column / 8] << (column % 8)) & 0x80 ? 12 : 3;
        }
        if (Pixel(px, py) != want && off.size() < 200) {
          off += std::to_string(px) + "," + std::to_string(py) + " ";
        }
      }
    }
    EXPECT_EQ(off, "") << "cell at y " << y;
  }
}

// Colour bits beyond 0-3 (ink) and 8-11 (paper) are ignored.
TEST(GlyphBlitters, IgnoreTheUpperBitsOfEachColourNibble) {
  platform::FreshMachine machine;
  const uint8_t glyph[16] = {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0,
                             0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0};
  BlitCell8x16(16, 16, glyph, 0xF3A5, 80);
  EXPECT_EQ(Pixel(16, 16), 3);
  EXPECT_EQ(Pixel(23, 31), 5);
}

class TextOutput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ReadAnkFontFromRom(); }
  void SetUp() override { FillPattern(); }

  platform::FreshMachine machine_;
};

TEST_F(TextOutput, TheRomFontIsTheHostsHalfWidthFont) {
  for (int code : {0x20, int{'A'}, int{'g'}, int{'~'}, 0xB1 /* half-width katakana a */}) {
    uint8_t rows[16];
    platform::HalfWidthGlyph(static_cast<uint8_t>(code), rows);
    EXPECT_EQ(0, std::memcmp(rows, &AnkFontTable()[code * 16], 16)) << code;
  }
  uint8_t a[16];
  platform::HalfWidthGlyph('A', a);
  EXPECT_NE(0, a[8] | a[9] | a[10]) << "the font has an A";
}

TEST_F(TextOutput, FetchGlyphReadsKanjiFromTheCharacterGenerator) {
  uint8_t first[32], second[32];
  FetchGlyph(0x889F, first);   // the first kanji
  FetchGlyph(0x88A0, second);  // the next one
  int inked = 0;
  for (uint8_t b : first) inked += b != 0;
  EXPECT_GT(inked, 8);
  EXPECT_NE(0, std::memcmp(first, second, 32));
}

TEST_F(TextOutput, MixedTextAdvancesEightPixelsPerByte) {
  const char* label = platform::Sjis("1/2 表示");
  ASSERT_EQ(std::strlen(label), 8u);
  DrawText(43, 200, label, TextColour(8, 14), 640);
  EXPECT_EQ(testing::TextMismatches(43, 200, label, 8, 14), "");
  // 64 pixels wide: the columns beside it keep the pattern.
  for (int y = 200; y < 216; ++y) {
    EXPECT_EQ(Pixel(42, y), PatternColour(42, y));
    EXPECT_EQ(Pixel(43 + 64, y), PatternColour(43 + 64, y));
  }
}

TEST_F(TextOutput, ALoneLeadByteAtTheEndIsNotDrawn) {
  DrawText(80, 40, "AB\x88", TextColour(15, 0), 640);
  EXPECT_EQ(testing::TextMismatches(80, 40, "AB", 15, 0), "");
  for (int y = 40; y < 56; ++y) {
    for (int x = 96; x < 112; ++x) ASSERT_EQ(Pixel(x, y), PatternColour(x, y)) << x << "," << y;
  }
}

// The font cache "QOBANKCG.FNT" in the program's directory.
class FontCache : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qob_font_cache_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    ReadAnkFontFromRom();
    rom_ = AnkFontTable();
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  std::string CachePath() const { return directory_ + "/QOBANKCG.FNT"; }
  std::string ProgramPath() const { return directory_ + "/qob"; }

  static std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  static void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  }
  // Loads the font and returns what went to standard output.
  static std::string Load(const std::string& programPath) {
    ::testing::internal::CaptureStdout();
    LoadAnkFont(programPath.c_str());
    return ::testing::internal::GetCapturedStdout();
  }
  static std::vector<uint8_t> Sample(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
  }
  bool FontIsRom() const { return AnkFontTable() == rom_; }

  std::string directory_;
  std::array<uint8_t, 4096> rom_{};
};

TEST_F(FontCache, AMissingCacheIsWrittenFromTheRom) {
  EXPECT_EQ(Load(ProgramPath()), "\nWait a moment.");
  EXPECT_TRUE(FontIsRom());
  const std::vector<uint8_t> written = ReadFile(CachePath());
  ASSERT_EQ(written.size(), 4096u);
  EXPECT_TRUE(std::equal(written.begin(), written.end(), rom_.begin()));
}

TEST_F(FontCache, ACacheOf4096BytesOrMoreIsUsedAndLeftAsItIs) {
  for (size_t size : {size_t{4096}, size_t{5000}}) {
    const std::vector<uint8_t> cache = Sample(size);
    WriteFile(CachePath(), cache);
    Load(ProgramPath());
    EXPECT_TRUE(std::equal(AnkFontTable().begin(), AnkFontTable().end(), cache.begin())) << size;
    EXPECT_EQ(ReadFile(CachePath()), cache) << size;
  }
}

TEST_F(FontCache, AShortCacheIsReplacedFromTheRom) {
  for (size_t size : {size_t{0}, size_t{4095}}) {
    WriteFile(CachePath(), Sample(size));
    Load(ProgramPath());
    EXPECT_TRUE(FontIsRom()) << size;
    const std::vector<uint8_t> written = ReadFile(CachePath());
    ASSERT_EQ(written.size(), 4096u) << size;
    EXPECT_TRUE(std::equal(written.begin(), written.end(), rom_.begin())) << size;
  }
}

TEST_F(FontCache, BackslashesSeparateDirectoriesToo) {
  Load(directory_ + "\\qob");
  EXPECT_EQ(ReadFile(CachePath()).size(), 4096u);
}

// The katakana so is 83h 5Ch: its trail byte is no backslash, so the cache
// goes beside the program, not into a directory named by the lead byte.
TEST_F(FontCache, ATrailByteOf5ChIsNoSeparator) {
  Load(directory_ + "\\\x83\x5Cqob");
  EXPECT_EQ(ReadFile(CachePath()).size(), 4096u);
}

TEST_F(FontCache, NoCacheWithoutADirectoryOrWithALongPath) {
  const std::string nearlyLong = directory_ + "/" + std::string(114 - directory_.size() - 1, 'q');
  ASSERT_EQ(nearlyLong.size(), 114u);
  Load(nearlyLong);
  EXPECT_EQ(ReadFile(CachePath()).size(), 4096u) << "114 characters still use the cache";
  std::filesystem::remove(CachePath());

  const std::string tooLong = nearlyLong + "q";
  WriteFile(CachePath(), Sample(4096));
  Load(tooLong);
  EXPECT_TRUE(FontIsRom()) << "115 characters: the ROM, the cache is not read";
  EXPECT_EQ(ReadFile(CachePath()), Sample(4096)) << "nor written";

  EXPECT_EQ(Load("qob"), "\nWait a moment.");
  EXPECT_TRUE(FontIsRom());
}

TEST_F(FontCache, AnUnwritableCacheIsSilentlyDoneWithout) {
  // A plain file where the directory should be: the cache cannot be created.
  WriteFile(directory_ + "/file", {1, 2, 3});
  EXPECT_EQ(Load(directory_ + "/file/qob"), "\nWait a moment.");
  EXPECT_TRUE(FontIsRom());
}

}  // namespace
}  // namespace qob::pc98
