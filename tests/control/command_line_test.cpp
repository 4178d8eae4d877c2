// The option table, the format definitions and the usage screen bytes.
#include "control/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "container/fax_file.h"
#include "control/run_settings.h"
#include "platform/codepage.h"

namespace qob::control {
namespace {

using container::CurrentFaxFile;
using container::FaxFile;
using container::FaxFormat;

// Starts from the defaults and applies the option arguments in order, as the
// command line does: false as soon as one is rejected.
bool ApplyArguments(const std::vector<std::string>& arguments) {
  CurrentRunSettings() = RunSettings{};
  CurrentFaxFile() = FaxFile{};
  for (const std::string& argument : arguments) {
    EXPECT_TRUE(argument[0] == '/' || argument[0] == '-') << argument;
    if (!ApplyOption(argument.c_str() + 1)) return false;
  }
  FinishOptions();
  return true;
}

struct AcceptedCase {
  std::vector<std::string> arguments;
  std::function<void(const RunSettings&, const FaxFile&)> check;
};

TEST(ApplyOption, AcceptedOptionsSetTheirFields) {
  const std::vector<AcceptedCase> cases = {
      {{"/sfx"}, [](auto&, auto& f) { EXPECT_EQ(f.format, FaxFormat::Starfax); }},
      {{"/FFF", "-SFX"}, [](auto&, auto& f) { EXPECT_EQ(f.format, FaxFormat::Starfax); }},
      {{"/SFX", "/fff"}, [](auto&, auto& f) { EXPECT_EQ(f.format, FaxFormat::Fff); }},
      {{"-Btf"}, [](auto&, auto& f) { EXPECT_EQ(f.format, FaxFormat::LetsBeatFax); }},
      {{"/Z1"}, [](auto& s, auto&) { EXPECT_EQ(s.initialZoom, 0x7F01); }},
      {{"/Z2"}, [](auto& s, auto&) { EXPECT_EQ(s.initialZoom, 0x7F02); }},
      {{"/z3"}, [](auto& s, auto&) { EXPECT_EQ(s.initialZoom, 0x7F03); }},
      {{"/D1"}, [](auto& s, auto&) { EXPECT_EQ(s.initialDirection, 0); }},
      {{"/D4"}, [](auto& s, auto&) { EXPECT_EQ(s.initialDirection, 3); }},
      {{"/S1"}, [](auto& s, auto&) { EXPECT_EQ(s.scrollStep, 8); }},
      {{"/S3"}, [](auto& s, auto&) { EXPECT_EQ(s.scrollStep, 32); }},
      {{"/SS"}, [](auto& s, auto&) { EXPECT_EQ(s.scrollMode, view::ScrollMode::Move); }},
      {{"/ss", "/sn"}, [](auto& s, auto&) { EXPECT_EQ(s.scrollMode, view::ScrollMode::Redraw); }},
      {{"/NOE"}, [](auto& s, auto&) { EXPECT_EQ(s.checkErrorLines, t4::ErrorLineLimit::Ignored); }},
      // "NOE" is a whole keyword: /NOEGC is its own option.
      {{"/NOEGC"},
       [](auto& s, auto&) {
         EXPECT_EQ(s.egcMode, EgcChoice::Never);
         EXPECT_EQ(s.checkErrorLines, t4::ErrorLineLimit::StopsPage);
       }},
      {{"/egc"}, [](auto& s, auto&) { EXPECT_EQ(s.egcMode, EgcChoice::Always); }},
      {{"/LOG"}, [](auto& s, auto&) { EXPECT_EQ(s.decodeLog, t4::DecodeLogging::On); }},
      {{"/Mono"}, [](auto& s, auto&) { EXPECT_EQ(s.monoPalette, PaletteChoice::Monochrome); }},
      // The end-of-page count: below 2 becomes 6 once all options are read.
      {{"/RTC:1"}, [](auto& s, auto&) { EXPECT_EQ(s.rtcCount, 6); }},
      {{"/RTC:0"}, [](auto& s, auto&) { EXPECT_EQ(s.rtcCount, 6); }},
      {{"/RTC:x"}, [](auto& s, auto&) { EXPECT_EQ(s.rtcCount, 6); }},
      {{"/RTC:-3"}, [](auto& s, auto&) { EXPECT_EQ(s.rtcCount, 6); }},
      {{"/RTC:"}, [](auto& s, auto&) { EXPECT_EQ(s.rtcCount, 6); }},
      {{"/RTC:2"}, [](auto& s, auto&) { EXPECT_EQ(s.rtcCount, 2); }},
      {{"/rtc:  +12abc"}, [](auto& s, auto&) { EXPECT_EQ(s.rtcCount, 12); }},
      // 65538 wraps to 2 in 16 bits; 32768 wraps to -32768, then becomes 6.
      {{"/RTC:65538"}, [](auto& s, auto&) { EXPECT_EQ(s.rtcCount, 2); }},
      {{"/RTC:32768"}, [](auto& s, auto&) { EXPECT_EQ(s.rtcCount, 6); }},
      {{"/RTC:-65534"}, [](auto& s, auto&) { EXPECT_EQ(s.rtcCount, 2); }},
      // /DEF alone: format 2 with the fields as they were.
      {{"/DEF"},
       [](auto&, auto& f) {
         EXPECT_EQ(f.format, FaxFormat::RawCoded);
         EXPECT_EQ(f.width, 1728);
         EXPECT_EQ(f.resolution, 1);
         EXPECT_EQ(f.coding, 0);
         EXPECT_EQ(f.bitOrder, 0);
         EXPECT_EQ(f.headerOffset, 0);
       }},
      {{"/DEF:B4,NORMAL,MR,MSB,9999", "/DEF:A4,MH,FINE,LSB,16"},
       [](auto&, auto& f) {
         EXPECT_EQ(f.format, FaxFormat::RawCoded);
         EXPECT_EQ(f.width, 1728);
         EXPECT_EQ(f.coding, 0);
         EXPECT_EQ(f.resolution, 1);
         EXPECT_EQ(f.bitOrder, 0);
         EXPECT_EQ(f.headerOffset, 16);
       }},
      {{"/def:16,b4,mr"},
       [](auto&, auto& f) {
         EXPECT_EQ(f.headerOffset, 16);
         EXPECT_EQ(f.width, 2048);
         EXPECT_EQ(f.coding, 1);
       }},
      // Items repeat and the later one wins.
      {{"/DEF:MH,MR,0012,7"},
       [](auto&, auto& f) {
         EXPECT_EQ(f.coding, 1);
         EXPECT_EQ(f.headerOffset, 7);
       }},
      {{"/BET:B4,NORMAL"},
       [](auto&, auto& f) {
         EXPECT_EQ(f.format, FaxFormat::RawBitmap);
         EXPECT_EQ(f.width, 2048);
         EXPECT_EQ(f.resolution, 0);
       }},
      // /Z4 is the 1/4 size the usage screen lists, as /Z3 is.
      {{"/Z4"}, [](auto& s, auto&) { EXPECT_EQ(s.initialZoom, 0x7F03); }},
      // The items given are the ones found raw parameters never override;
      // /ANY reads files by their content.
      {{"/DEF:MSB,16,b4", "/any"},
       [](auto& s, auto&) {
         EXPECT_EQ(s.givenFormatItems, kGivenBitOrder | kGivenWidth);
         EXPECT_TRUE(s.formatByContent);
         EXPECT_TRUE(s.formatOptionGiven);
       }},
      {{"/Z1"},
       [](auto& s, auto&) {
         EXPECT_EQ(s.givenFormatItems, 0);
         EXPECT_FALSE(s.formatByContent);
         EXPECT_FALSE(s.formatOptionGiven);
       }},
      // The format fields outlive a later choice of container.
      {{"/DEF:MR,MSB", "/SFX"},
       [](auto&, auto& f) {
         EXPECT_EQ(f.format, FaxFormat::Starfax);
         EXPECT_EQ(f.coding, 1);
         EXPECT_EQ(f.bitOrder, 1);
       }},
  };
  for (const AcceptedCase& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += a + " ";
    SCOPED_TRACE(shown);
    ASSERT_TRUE(ApplyArguments(c.arguments));
    c.check(CurrentRunSettings(), CurrentFaxFile());
  }
}

TEST(ApplyOption, RejectedOptionsShowTheUsageScreen) {
  const std::vector<std::string> rejected = {
      "/Z5",
      "/Z0",
      "/Z",
      "/Z12",
      "/Zx",
      "/S4",
      "/S0",
      "/S",
      "/D5",
      "/D0",
      "/DE",
      "/SX",
      "/NOEG",
      "/NOEX",
      "/LOGS",
      "/MON",
      "/EGCX",
      "/X",
      "/",
      "-",
      "/RTC",
      "/SFXX",
      // Format definitions.
      "/DEF:",
      "/DEF,A4",
      "/DEF:A4,",
      "/DEF:,A4",
      "/DEF:12345",
      "/DEF:A4;MH",
      "/DEF:FINEST",
      "/DEF:A4 ",
      "/DEF:1x",
      "/DEF:-1",
      "/DEF:A4::MH",
      "/BET:A4,MH",
      "/BET:16",
      "/BET:LSB",
      "/BET:",
      "/BETA4",
      // Only A-Z fold: a full-width or accented letter does not match.
      "/\xEF\xBC\xB3"
      "FX",
      "/\xEF\xBC\xB3\xEF\xBC\xA6\xEF\xBC\xB8",
  };
  for (const std::string& option : rejected) {
    SCOPED_TRACE(option);
    EXPECT_FALSE(ApplyArguments({option}));
  }
}

TEST(ParseHeaderOffset, TakesUpToFourDigitsBeforeAComma) {
  struct Case {
    const char* text;
    int digits;
    int16_t offset;  // the stored value, 77 when nothing is stored
  };
  const Case cases[] = {
      {"16", 2, 16}, {"0", 1, 0},    {"9999", 4, 9999}, {"0512,A4", 4, 512},
      {"", 0, 77},   {",16", 0, 77}, {"12345", 0, 77},  {"12a", 0, 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CurrentFaxFile().headerOffset = 77;
    EXPECT_EQ(ParseHeaderOffset(c.text), c.digits);
    EXPECT_EQ(CurrentFaxFile().headerOffset, c.offset);
  }
}

TEST(IsOptionArgument, PathsThatBeginWithASlashAreNotOptions) {
  std::filesystem::path directory = std::filesystem::temp_directory_path();
  EXPECT_TRUE(IsOptionArgument("/Z3"));
  EXPECT_TRUE(IsOptionArgument("-SFX"));
  EXPECT_TRUE(IsOptionArgument("/DEF:A4,MH"));
  EXPECT_TRUE(IsOptionArgument("-/tmp/x"));
  EXPECT_FALSE(IsOptionArgument("P1.FAX"));
  EXPECT_FALSE(IsOptionArgument("B:\\FAX\\P1.FAX"));
  // A second '/' makes a path, whether it exists or not.
  EXPECT_FALSE(IsOptionArgument("/home/me/fax/P1.FAX"));
  EXPECT_FALSE(IsOptionArgument("/tmp/DEF:A4"));
  // A known option's keyword and ':' (or its end) make the option, whatever
  // follows: the converter's own keywords as it gives them.
  EXPECT_TRUE(IsOptionArgument("/DEF:A4/B4"));
  EXPECT_TRUE(IsOptionArgument("/rtc:6/x"));
  EXPECT_TRUE(IsOptionArgument("/OUT:/srv/fax/x", {"OUT"}));
  EXPECT_TRUE(IsOptionArgument("/out:dir/x", {"OUT"}));
  EXPECT_FALSE(IsOptionArgument("/OUT:/srv/fax/x"));
  EXPECT_FALSE(IsOptionArgument("/OUTPUT/x", {"OUT"}));
  // A name at the root that exists is a path: the root itself, and /tmp
  // (or whatever the temporary directory's top level is).
  EXPECT_FALSE(IsOptionArgument("/"));
  std::string top = "/" + (++directory.begin())->string();
  EXPECT_FALSE(IsOptionArgument(top.c_str()));
}

// The usage screen as it must stand, in UTF-8 with its blanks.
const char* const kExpectedUsageLines[] = {
    "===============================================================================",
    "  Usage: QOB [path] [option]",
    "  --------------------------------------------------------------------------- ",
    "  path … データファイルのパス",
    "  ---------------------------------  option  -------------------------------- ",
    "  ファイル形式    /SFX  … STARFAX                                            ",
    "                  /FFF  … FFF                                                ",
    "                  /BTF  … Let's Beat Fax                                     ",
    "                  /DEF  … 形式定義   (Ex. /DEF:A4,MH,FINE,LSB,16)            ",
    "                  /BET  … ベタ       (Ex. /BET:A4,FINE)                      ",
    "",
    "  初期表示サイズ  /Z1   … 等倍        初期表示方向    /D1   … 正  立        ",
    "                  /Z2   … 1/2                         /D2   … 左回転        ",
    "                  /Z4   … 1/4                         /D3   … 倒  立        ",
    "                                                       /D4   … 右回転        ",
    "",
    "  スクロール速度  /S1   … 遅い        スクロール方式  /SN   … 通常          ",
    "                  /S2   … 普通         （等倍表示）   /SS   … 一定          ",
    "                  /S3   … 速い                                               ",
    "",
    "  ディスプレイ    /MONO … 白黒液晶    その他          /NOE  … データ異常無視 ",
};

TEST(UsageText, IsTheUsageScreenByteForByte) {
  std::string expected = VersionBanner();
  for (const char* line : kExpectedUsageLines) expected += std::string("\n") + platform::Sjis(line);
  std::string usage = UsageText();
  EXPECT_EQ(usage, expected);

  // Line by line in Shift-JIS bytes: the option lines are 78 bytes wide, the
  // last 79, and the last line has no newline after it.
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(usage.substr(start, end - start));
  }
  lines.push_back(usage.substr(start));
  ASSERT_EQ(lines.size(), 22u);
  EXPECT_EQ(lines[0], VersionBanner());
  EXPECT_EQ(lines[1], std::string(79, '='));
  EXPECT_EQ(lines[2].size(), 28u);
  EXPECT_EQ(lines[4].size(), 30u);
  for (int i : {3, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 17, 18, 19}) {
    EXPECT_EQ(lines[static_cast<size_t>(i)].size(), 78u) << "line " << i + 1;
  }
  for (int i : {11, 16, 20}) EXPECT_EQ(lines[static_cast<size_t>(i)], "") << "line " << i + 1;
  EXPECT_EQ(lines[21].size(), 79u);
  EXPECT_EQ(lines[21].back(), ' ');
  // "…" is 81h 63h; the full-width parentheses 81h 69h and 81h 6Ah.
  EXPECT_EQ(lines[4].substr(7, 2), "\x81\x63");
  EXPECT_NE(lines[18].find("\x81\x69\x93\x99\x94\x7B\x95\x5C\x8E\xA6\x81\x6A"), std::string::npos);
}

TEST(VersionBanner, NamesTheProgramAndVersionAndFitsTheSelectorFoot) {
  std::string banner = VersionBanner();
  EXPECT_NE(banner.find("QOB"), std::string::npos);
  EXPECT_NE(banner.find("1.08"), std::string::npos);
  EXPECT_LE(banner.size(), 54u);
  EXPECT_EQ(banner.find('\n'), std::string::npos);
}

TEST(PrintUsage, WritesTheScreenToStandardErrorAndExitsWithStatusOne) {
  EXPECT_EXIT(PrintUsage(), testing::ExitedWithCode(1), "Usage: QOB \\[path\\] \\[option\\]");
}

}  // namespace
}  // namespace qob::control
