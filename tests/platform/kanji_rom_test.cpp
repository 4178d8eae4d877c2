// Glyphs from the host font: half-width codes as JIS X 0201, full-width ones
// through the character generator's ports and window and the font read of
// the CRT BIOS; QOB_FONT and a missing font.
#include "platform/kanji_rom.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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

// The window keeps the pattern of the code while it stays (a port written
// with the value it holds included), and shows the next code's as soon as
// either port changes; a string move reads what
// byte reads do.
TEST(KanjiRomTest, TheWindowFollowsEveryPortWrite) {
  FreshMachine machine;
  KanjiRom& rom = MachineKanjiRom();
  const auto window = [&rom] {
    std::vector<uint8_t> bytes;
    for (int offset = 0; offset < 32; ++offset) bytes.push_back(rom.ReadWindow(offset));
    return bytes;
  };
  const auto glyph = [](uint16_t jis) {
    uint8_t rows[32];
    FullWidthGlyph(jis, rows);
    return std::vector<uint8_t>(rows, rows + 32);
  };
  rom.WritePort68(0x0B);
  rom.WritePortA3(0x24 - 0x20);
  rom.WritePortA1(0x22);
  EXPECT_EQ(window(), glyph(0x2422));
  rom.WritePortA1(0x24);  // the second byte alone
  EXPECT_EQ(window(), glyph(0x2424));
  rom.WritePortA3(0x30 - 0x20);  // the first byte alone
  EXPECT_EQ(window(), glyph(0x3024));
  rom.WritePortA3(0x30 - 0x20);  // the same values again
  rom.WritePortA1(0x24);
  EXPECT_EQ(window(), glyph(0x3024));
  uint8_t moved[40];
  std::memset(moved, 0xEE, sizeof moved);
  rom.CopyWindow(0, moved, 32);
  EXPECT_EQ(std::vector<uint8_t>(moved, moved + 32), glyph(0x3024));
  rom.CopyWindow(30, moved, 4);  // past the window's end: 0
  EXPECT_EQ(std::vector<uint8_t>(moved, moved + 4),
            (std::vector<uint8_t>{glyph(0x3024)[30], glyph(0x3024)[31], 0, 0}));
  rom.WritePort68(0x0A);
  rom.CopyWindow(0, moved, 32);
  EXPECT_EQ(std::count(moved, moved + 32, 0), 32);
  rom.WritePort68(0x0B);  // dot access again: the code's pattern again
  EXPECT_EQ(window(), glyph(0x3024));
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
        // The fresh process wrote a font file of its own above: not left behind.
        std::remove(path.c_str());
        std::exit(rows[0] == 0xFF && rows[1] == 0 && kanji[6] == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  std::remove(path.c_str());
}

// The parsed font cached between runs: written at the first run, used while
// the font file keeps its path, size and time, parsed anew (and rewritten)
// when the file changes or the cache is corrupt or short, and done without
// where it cannot be written. Each run loads the font in a fresh process.
class HostFontCache : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qob_host_font_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    font_ = directory_ + "/font.hex";
    cache_ = directory_ + "/cache/";
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  // A font whose 'A' has `row` in every row, the file's time kept at `time`.
  void WriteFont(char row, time_t time) const {
    std::FILE* file = std::fopen(font_.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fprintf(file, "0041:%s\n3042:%s\n", std::string(32, row).c_str(),
                 std::string(64, '1').c_str());
    std::fclose(file);
    const struct timespec times[2] = {{time, 0}, {time, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, font_.c_str(), times, 0), 0);
  }
  // The top row of 'A' as a fresh process loads it with the cache in
  // `cacheDirectory`.
  int TopRowOfA(const std::string& cacheDirectory) const {
    const pid_t child = ::fork();
    if (child == 0) {
      ::setenv("QOB_FONT", font_.c_str(), 1);
      UseFontCache(cacheDirectory);
      uint8_t rows[16];
      HalfWidthGlyph('A', rows);
      std::_Exit(rows[0]);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string CacheFile() const {
    for (const auto& entry : std::filesystem::directory_iterator(cache_)) {
      const std::string name = entry.path().filename();
      if (name.rfind("hostfont-", 0) == 0 && name.find(".cache") == name.size() - 6) {
        return entry.path();
      }
    }
    return std::string();
  }

  std::string directory_;
  std::string font_;
  std::string cache_;
};

TEST_F(HostFontCache, IsWrittenThenUsedWhileTheFontFileStaysAsItWas) {
  WriteFont('1', 1000000);
  EXPECT_EQ(TopRowOfA(cache_), 0x11);
  const std::string cache = CacheFile();
  ASSERT_FALSE(cache.empty()) << "the cache directory is made and the font written to it";
  EXPECT_EQ(std::filesystem::status(cache_).permissions(), std::filesystem::perms::owner_all);
  // New glyphs, same size and time: the cache still stands for the file.
  WriteFont('2', 1000000);
  EXPECT_EQ(TopRowOfA(cache_), 0x11);
  // A new time: stale, parsed anew and rewritten.
  WriteFont('3', 2000000);
  EXPECT_EQ(TopRowOfA(cache_), 0x33);
  WriteFont('4', 2000000);
  EXPECT_EQ(TopRowOfA(cache_), 0x33) << "the rewritten cache is used";
  // No temporary files are left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cache_),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(HostFontCache, ACorruptOrShortCacheIsParsedAnewAndRewritten) {
  WriteFont('5', 1000000);
  EXPECT_EQ(TopRowOfA(cache_), 0x55);
  const std::string cache = CacheFile();
  ASSERT_FALSE(cache.empty());
  const auto size = std::filesystem::file_size(cache);
  // A flipped byte deep in the glyphs.
  WriteFont('6', 1000000);
  {
    std::fstream file(cache, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(static_cast<std::streamoff>(size - 100));
    const char byte = static_cast<char>(file.get() ^ 0x40);
    file.seekp(static_cast<std::streamoff>(size - 100));
    file.put(byte);
  }
  EXPECT_EQ(TopRowOfA(cache_), 0x66);
  EXPECT_EQ(std::filesystem::file_size(cache), size);
  WriteFont('7', 1000000);
  EXPECT_EQ(TopRowOfA(cache_), 0x66) << "the rewritten cache is whole again";
  // Cut short, then grown: neither is the cache.
  std::filesystem::resize_file(cache, size / 2);
  EXPECT_EQ(TopRowOfA(cache_), 0x77);
  WriteFont('8', 1000000);
  std::filesystem::resize_file(cache, size + 1);
  EXPECT_EQ(TopRowOfA(cache_), 0x88);
}

TEST_F(HostFontCache, WithoutAWritableDirectoryTheFontIsParsed) {
  WriteFont('9', 1000000);
  std::FILE* file = std::fopen((directory_ + "/plain").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  EXPECT_EQ(TopRowOfA(directory_ + "/plain/cache/"), 0x99);
  EXPECT_EQ(TopRowOfA(std::string()), 0x99) << "no cache directory at all";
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
