// Text output: Shift-JIS to JIS, the glyph blitters on the four planes, text
// strings, and the half-width font cache beside the program file.
#include "pc98/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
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

// The design's opaque blitter step by step, each mask byte a CPU write
// through the charger: ink over the glyph bits, then paper under the
// inverted ones, bytes outside the planes dropped. The reference the block
// writes of the text are held to.
void BlitOpaqueByBytes(int x, int y, const uint8_t* glyph, int cellBytes, uint16_t colour,
                       int bytesPerLine) {
  platform::Grcg& grcg = platform::MachineGrcg();
  platform::Vram& vram = platform::MachineVram();
  const int shift = x & 7;
  const long offset = static_cast<long>(y) * bytesPerLine + (x >> 3);
  grcg.WriteMode(0xC0);
  for (const uint8_t invert : {uint8_t{0x00}, uint8_t{0xFF}}) {
    const int tileColour = invert ? colour : colour >> 8;
    for (int plane = 0; plane < platform::kPlaneCount; ++plane) {
      grcg.WriteTile((tileColour >> plane) & 1 ? 0xFF : 0x00);
    }
    for (int r = 0; r < 16; ++r) {
      uint32_t bits = 0;
      for (int b = 0; b < cellBytes; ++b)
        bits = bits << 8 | uint8_t(glyph[r * cellBytes + b] ^ invert);
      const int span = cellBytes + (shift ? 1 : 0);
      if (shift) bits = (bits << 8) >> shift;
      for (int b = 0; b < span; ++b) {
        const long at = offset + static_cast<long>(r) * bytesPerLine + b;
        if (at >= 0 && at < platform::kPlaneBytes) {
          grcg.Write(vram, 0, static_cast<uint32_t>(at), uint8_t(bits >> (8 * (span - 1 - b))));
        }
      }
    }
  }
  grcg.WriteMode(0x00);
}

// DrawText as the design has it: one character after the other, each
// fetched and then blitted byte by byte.
void DrawTextByBytes(int x, int y, const char* text, uint16_t colour, int screenWidth) {
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  while (*p != 0) {
    uint16_t code = *p++;
    if (platform::IsSjisLeadByte(static_cast<unsigned char>(code))) {
      if (*p == 0) return;
      code = static_cast<uint16_t>(code << 8 | *p++);
    }
    uint8_t glyph[32];
    FetchGlyph(code, glyph);
    BlitOpaqueByBytes(x, y, glyph, code >= 256 ? 2 : 1, colour, screenWidth / 8);
    x += code >= 256 ? 16 : 8;
  }
}

// Both pages' planes, the charger's registers and the character generator's
// ports: what drawing text may change.
struct MachineState {
  std::vector<uint8_t> planes;
  uint8_t mode;
  std::array<uint8_t, 4> tiles;
  bool dotAccess;
  bool operator==(const MachineState&) const = default;
};

// FillPattern's planes, made once and copied in.
void PutPattern() {
  static const std::vector<uint8_t> pattern = [] {
    platform::FreshMachine machine;
    testing::FillPattern();
    return testing::PlaneSnapshot();
  }();
  for (int p = 0; p < platform::kPlaneCount; ++p) {
    std::memcpy(platform::MachineVram().Plane(p), pattern.data() + p * platform::kPlaneBytes,
                platform::kPlaneBytes);
  }
}

MachineState StateOfMachine() {
  const platform::Grcg& grcg = platform::MachineGrcg();
  return {testing::PlaneSnapshot(),
          grcg.mode(),
          {grcg.tile(0), grcg.tile(1), grcg.tile(2), grcg.tile(3)},
          platform::MachineKanjiRom().dotAccess()};
}

// The text's block writes against the design's byte writes, over every x
// mod 8, the planes' edges and beyond them, every ink and paper, runs longer
// than one block, and lines narrower than the text.
TEST(TextBlockWrites, LeaveTheMachineAsTheBytewiseBlittersDo) {
  ReadAnkFontFromRom();
  const std::string longRun = std::string(platform::Sjis("情報")) + std::string(70, 'W') + "x";
  const std::string texts[] = {
      platform::Sjis("1/2 表示"),      "A",     platform::Sjis("前　　頁"),
      platform::Sjis("ﾃﾞｰﾀ異常です."), longRun, std::string("AB") + "\x88"};
  const int xs[] = {-17, -3, 0, 1, 2, 3, 4, 5, 6, 7, 44, 123, 575, 600, 633, 639, 700};
  const int ys[] = {-16, -15, -1, 0, 124, 383, 384, 385, 399, 400};
  int cases = 0;
  for (const std::string& text : texts) {
    for (const int x : xs) {
      for (const int y : ys) {
        for (const int screenWidth : {640, 320}) {
          // Every ink with a different paper, and ink on the same paper.
          const int ink = cases % 16;
          const int paper = cases % 5 == 0 ? ink : (ink * 7 + 3) % 16;
          const uint16_t colour = uint16_t(TextColour(ink, paper) | 0xF0F0 * (cases % 3 == 0));
          ++cases;
          platform::FreshMachine machine;
          PutPattern();
          DrawTextByBytes(x, y, text.c_str(), colour, screenWidth);
          const MachineState byBytes = StateOfMachine();
          platform::FreshMachine again;
          PutPattern();
          DrawText(x, y, text.c_str(), colour, screenWidth);
          ASSERT_TRUE(StateOfMachine() == byBytes)
              << "text " << text.size() << " bytes at " << x << "," << y << " width " << screenWidth
              << " colour " << std::hex << colour;
        }
      }
    }
  }
}

// The single cells of DrawChar and the opaque blitters, the same way.
TEST(TextBlockWrites, CellsLeaveTheMachineAsTheBytewiseBlittersDo) {
  uint8_t glyph[32];
  for (int i = 0; i < 32; ++i) glyph[i] = static_cast<uint8_t>(0xA5 ^ (i * 53));
  for (int x = -9; x < 660; x += 13) {
    for (const int y : {-8, 0, 77, 384, 390}) {
      for (const int cellBytes : {1, 2}) {
        const uint16_t colour = TextColour(x & 15, (x >> 4) & 15);
        platform::FreshMachine machine;
        PutPattern();
        BlitOpaqueByBytes(x, y, glyph, cellBytes, colour, 80);
        const MachineState byBytes = StateOfMachine();
        platform::FreshMachine again;
        PutPattern();
        if (cellBytes == 1) {
          BlitCell8x16(x, y, glyph, colour, 80);
        } else {
          BlitCell16x16(x, y, glyph, colour, 80);
        }
        ASSERT_TRUE(StateOfMachine() == byBytes) << x << "," << y << " cell " << cellBytes;
      }
    }
  }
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

// The font cache "QOBANKCG.FNT" in the program's directory, for a program
// that runs from its build tree (the directory holds CMakeCache.txt), and in
// the user's cache directory for any other.
class FontCache : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qob_font_cache_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    WriteFile(directory_ + "/CMakeCache.txt", {});
    userCache_ = directory_ + "/user-cache";
    const char* before = std::getenv("XDG_CACHE_HOME");
    if (before != nullptr) savedXdg_ = before;
    ::setenv("XDG_CACHE_HOME", userCache_.c_str(), 1);
    ReadAnkFontFromRom();
    rom_ = AnkFontTable();
  }
  void TearDown() override {
    if (savedXdg_) {
      ::setenv("XDG_CACHE_HOME", savedXdg_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CACHE_HOME");
    }
    std::filesystem::remove_all(directory_);
  }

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

  std::string UserCachePath() const { return userCache_ + "/qob/QOBANKCG.FNT"; }
  // A program directory outside any build tree.
  std::string InstalledProgram() const {
    std::filesystem::create_directories(directory_ + "/bin");
    return directory_ + "/bin/qob";
  }

  std::string directory_;
  std::string userCache_;
  std::optional<std::string> savedXdg_;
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

TEST_F(FontCache, AProgramOutsideItsBuildTreeKeepsTheCacheWithTheUser) {
  EXPECT_EQ(Load(InstalledProgram()), "\nWait a moment.");
  EXPECT_TRUE(FontIsRom());
  EXPECT_FALSE(std::filesystem::exists(directory_ + "/bin/QOBANKCG.FNT"));
  const std::vector<uint8_t> written = ReadFile(UserCachePath());
  ASSERT_EQ(written.size(), 4096u) << "created with its directory";
  EXPECT_TRUE(std::equal(written.begin(), written.end(), rom_.begin()));
  EXPECT_EQ(std::filesystem::status(userCache_ + "/qob").permissions(),
            std::filesystem::perms::owner_all);

  // The same rules there: longer is used as it is, shorter rewritten.
  WriteFile(UserCachePath(), Sample(5000));
  Load(InstalledProgram());
  EXPECT_TRUE(std::equal(AnkFontTable().begin(), AnkFontTable().end(), Sample(5000).begin()));
  EXPECT_EQ(ReadFile(UserCachePath()).size(), 5000u);
  WriteFile(UserCachePath(), Sample(100));
  Load(InstalledProgram());
  EXPECT_TRUE(FontIsRom());
  EXPECT_EQ(ReadFile(UserCachePath()).size(), 4096u);
}

TEST_F(FontCache, WithoutXdgCacheHomeTheUsersCacheIsUnderHome) {
  const char* home = std::getenv("HOME");
  const std::optional<std::string> savedHome =
      home ? std::optional<std::string>(home) : std::nullopt;
  ::setenv("HOME", directory_.c_str(), 1);
  for (const char* xdg : {static_cast<const char*>(nullptr), "relative/cache"}) {
    if (xdg == nullptr) {
      ::unsetenv("XDG_CACHE_HOME");
    } else {
      ::setenv("XDG_CACHE_HOME", xdg, 1);  // not absolute: ignored
    }
    std::filesystem::remove_all(directory_ + "/.cache");
    Load(InstalledProgram());
    EXPECT_EQ(ReadFile(directory_ + "/.cache/qob/QOBANKCG.FNT").size(), 4096u)
        << (xdg ? xdg : "unset");
  }
  if (savedHome) {
    ::setenv("HOME", savedHome->c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

TEST_F(FontCache, TheLongPathRuleHoldsForTheUsersCacheToo) {
  std::filesystem::create_directories(directory_ + "/bin");
  const std::string prefix = directory_ + "/bin/";
  const std::string tooLong = prefix + std::string(115 - prefix.size(), 'q');
  Load(tooLong);
  EXPECT_TRUE(FontIsRom());
  EXPECT_FALSE(std::filesystem::exists(UserCachePath()));
}

TEST_F(FontCache, AUserCacheThatCannotBeMadeIsSilentlyDoneWithout) {
  WriteFile(directory_ + "/file", {1, 2, 3});
  ::setenv("XDG_CACHE_HOME", (directory_ + "/file/cache").c_str(), 1);
  EXPECT_EQ(Load(InstalledProgram()), "\nWait a moment.");
  EXPECT_TRUE(FontIsRom());
}

TEST_F(FontCache, AnUnwritableCacheIsSilentlyDoneWithout) {
  // A directory where the cache file should be: the cache cannot be created.
  std::filesystem::create_directory(CachePath());
  EXPECT_EQ(Load(ProgramPath()), "\nWait a moment.");
  EXPECT_TRUE(FontIsRom());
}

}  // namespace
}  // namespace qob::pc98
