// The option table, the format definitions and the usage screen.
#include "control/command_line.h"

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "container/fax_file.h"
#include "control/image_writers.h"
#include "control/run_settings.h"
#include "platform/codepage.h"
#include "platform/dos.h"

namespace qob::control {
namespace {

using container::CurrentFaxFile;
using container::FaxFormat;

// Option keywords ignore the case of A-Z and of nothing else: a Shift-JIS
// trail byte or an accented letter is compared as it stands.
char FoldAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether text begins with keyword (upper case), ignoring the case of A-Z.
bool StartsWithKeyword(const char* text, std::string_view keyword) {
  for (char k : keyword) {
    if (*text == '\0' || FoldAscii(*text) != k) return false;
    ++text;
  }
  return true;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The value of /RTC: as the C library's atoi reads it, in 16 bits: leading
// blanks, an optional sign, digits up to the first other character; no digits
// give 0 and a number too large for 16 bits wraps.
int16_t ReadSigned16(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  uint16_t value = 0;
  while (IsDigit(*text))
    value = static_cast<uint16_t>(value * 10u + static_cast<unsigned>(*text++ - '0'));
  if (negative) value = static_cast<uint16_t>(0u - value);
  return static_cast<int16_t>(value);
}

enum class MatchKind { Whole, Prefix };

// An option's effect, given the text after its keyword (empty for a whole
// keyword); false rejects the option.
using OptionEffect = bool (*)(const char* value);

struct OptionRow {
  std::string_view keyword;
  MatchKind kind;
  OptionEffect effect;
};

// Tested in this order, the first matching row applies: "DEF" and "BET" come
// before the one-letter prefixes, "SN" and "SS" before "S", and "NOE" is whole,
// so that /NOEGC is not taken for it.
// A format option: the format and that one was given.
void ChooseFormat(FaxFormat format) {
  CurrentFaxFile().format = format;
  CurrentRunSettings().formatOptionGiven = true;
}

constexpr std::array<OptionRow, 17> kOptionTable{{
    {"SFX", MatchKind::Whole,
     [](const char*) {
       ChooseFormat(FaxFormat::Starfax);
       return true;
     }},
    {"FFF", MatchKind::Whole,
     [](const char*) {
       ChooseFormat(FaxFormat::Fff);
       return true;
     }},
    {"BTF", MatchKind::Whole,
     [](const char*) {
       ChooseFormat(FaxFormat::LetsBeatFax);
       return true;
     }},
    {"DEF", MatchKind::Prefix,
     [](const char* value) {
       ChooseFormat(FaxFormat::RawCoded);
       return ParseFormatDefinition(value, CodingItems::Allowed) == 1;
     }},
    {"BET", MatchKind::Prefix,
     [](const char* value) {
       ChooseFormat(FaxFormat::RawBitmap);
       return ParseFormatDefinition(value, CodingItems::Refused) == 1;
     }},
    {"Z", MatchKind::Prefix,
     [](const char* value) { return ParseDigitOption(value, DigitOption::Zoom) == 1; }},
    {"D", MatchKind::Prefix,
     [](const char* value) { return ParseDigitOption(value, DigitOption::Direction) == 1; }},
    {"SN", MatchKind::Whole,
     [](const char*) {
       CurrentRunSettings().scrollMode = view::ScrollMode::Redraw;
       return true;
     }},
    {"SS", MatchKind::Whole,
     [](const char*) {
       CurrentRunSettings().scrollMode = view::ScrollMode::Move;
       return true;
     }},
    {"S", MatchKind::Prefix,
     [](const char* value) { return ParseDigitOption(value, DigitOption::ScrollStep) == 1; }},
    {"NOE", MatchKind::Whole,
     [](const char*) {
       CurrentRunSettings().checkErrorLines = t4::ErrorLineLimit::Ignored;
       return true;
     }},
    {"RTC:", MatchKind::Prefix,
     [](const char* value) {
       CurrentRunSettings().rtcCount = ReadSigned16(value);
       return true;
     }},
    {"LOG", MatchKind::Whole,
     [](const char*) {
       CurrentRunSettings().decodeLog = t4::DecodeLogging::On;
       return true;
     }},
    {"MONO", MatchKind::Whole,
     [](const char*) {
       CurrentRunSettings().monoPalette = PaletteChoice::Monochrome;
       return true;
     }},
    {"EGC", MatchKind::Whole,
     [](const char*) {
       CurrentRunSettings().egcMode = EgcChoice::Always;
       return true;
     }},
    {"NOEGC", MatchKind::Whole,
     [](const char*) {
       CurrentRunSettings().egcMode = EgcChoice::Never;
       return true;
     }},
    // Not in the original: every file QOB reads, each read as its content shows.
    {"ANY", MatchKind::Whole,
     [](const char*) {
       CurrentRunSettings().formatByContent = true;
       return true;
     }},
}};

// The keywords of a format definition item that set a field to a value.
struct FormatItem {
  std::string_view keyword;
  int16_t container::FaxFile::*field;
  int16_t value;
  uint8_t given;  // the kGiven... bit of the field
};

// Geometry items, allowed for /DEF and /BET.
constexpr std::array<FormatItem, 4> kGeometryItems{{
    {"A4", &container::FaxFile::width, container::kWidthA4, kGivenWidth},
    {"B4", &container::FaxFile::width, container::kWidthB4, kGivenWidth},
    {"FINE", &container::FaxFile::resolution, 1, kGivenResolution},
    {"NORMAL", &container::FaxFile::resolution, 0, kGivenResolution},
}};

// Coding items, allowed for /DEF only.
constexpr std::array<FormatItem, 4> kCodingItems{{
    {"MH", &container::FaxFile::coding, 0, kGivenCoding},
    {"MR", &container::FaxFile::coding, 1, kGivenCoding},
    {"LSB", &container::FaxFile::bitOrder, 0, kGivenBitOrder},
    {"MSB", &container::FaxFile::bitOrder, 1, kGivenBitOrder},
}};

// Applies the first item of the list that the text begins with; the length of
// its keyword, or 0 when none matches.
template <size_t N>
size_t ApplyFormatItem(const char* text, const std::array<FormatItem, N>& items) {
  for (const FormatItem& item : items) {
    if (StartsWithKeyword(text, item.keyword)) {
      CurrentFaxFile().*item.field = item.value;
      CurrentRunSettings().givenFormatItems |= item.given;
      return item.keyword.size();
    }
  }
  return 0;
}

// The usage screen below the banner and the rule, as UTF-8. The option lines
// are padded to their width in Shift-JIS bytes when the screen is built.
struct UsageLine {
  std::string_view text;
  size_t paddedWidth;  // 0: printed as it stands
};

constexpr size_t kOptionLineWidth = 78;
constexpr std::array<UsageLine, 20> kUsageLines{{
    {"  Usage: QOB [path] [option]", 0},
    {"  ---------------------------------------------------------------------------",
     kOptionLineWidth},
    {"  path … データファイルのパス", 0},
    {"  ---------------------------------  option  --------------------------------",
     kOptionLineWidth},
    {"  ファイル形式    /SFX  … STARFAX", kOptionLineWidth},
    {"                  /FFF  … FFF", kOptionLineWidth},
    {"                  /BTF  … Let's Beat Fax", kOptionLineWidth},
    {"                  /DEF  … 形式定義   (Ex. /DEF:A4,MH,FINE,LSB,16)", kOptionLineWidth},
    {"                  /BET  … ベタ       (Ex. /BET:A4,FINE)", kOptionLineWidth},
    {"", 0},
    {"  初期表示サイズ  /Z1   … 等倍        初期表示方向    /D1   … 正  立", kOptionLineWidth},
    {"                  /Z2   … 1/2                         /D2   … 左回転", kOptionLineWidth},
    {"                  /Z4   … 1/4                         /D3   … 倒  立", kOptionLineWidth},
    {"                                                       /D4   … 右回転", kOptionLineWidth},
    {"", 0},
    {"  スクロール速度  /S1   … 遅い        スクロール方式  /SN   … 通常", kOptionLineWidth},
    {"                  /S2   … 普通         （等倍表示）   /SS   … 一定", kOptionLineWidth},
    {"                  /S3   … 速い", kOptionLineWidth},
    {"", 0},
    {"  ディスプレイ    /MONO … 白黒液晶    その他          /NOE  … データ異常無視",
     kOptionLineWidth + 1},
}};

}  // namespace

int ParseHeaderOffset(const char* text) {
  int digits = 0;
  int value = 0;
  for (; *text != '\0' && *text != ','; ++text) {
    if (!IsDigit(*text)) return 0;
    // A fifth digit rejects: the offset is 0 to 9999.
    if (++digits > 4) return 0;
    value = value * 10 + (*text - '0');
  }
  if (digits == 0) return 0;
  CurrentFaxFile().headerOffset = static_cast<int16_t>(value);
  return digits;
}

int ParseFormatDefinition(const char* text, CodingItems coding) {
  // /DEF alone keeps the current format fields.
  if (*text == '\0') return 1;
  char separator = ':';
  while (*text != '\0') {
    if (*text != separator) return 0;
    ++text;
    separator = ',';
    size_t taken = ApplyFormatItem(text, kGeometryItems);
    if (taken == 0) {
      if (coding == CodingItems::Refused) return 0;
      taken = ApplyFormatItem(text, kCodingItems);
      if (taken == 0) taken = static_cast<size_t>(ParseHeaderOffset(text));
      if (taken == 0) return 0;
    }
    text += taken;
    // A keyword must end the item: "FINEST" or "A4;MH" reject.
    if (*text != ',' && *text != '\0') return 0;
  }
  return 1;
}

int ParseDigitOption(const char* text, DigitOption option) {
  if (text[0] == '\0' || text[1] != '\0') return 0;
  // A character that is not a digit counts as 0, which no option accepts.
  int value = IsDigit(text[0]) ? text[0] - '0' : 0;
  RunSettings& settings = CurrentRunSettings();
  switch (option) {
    case DigitOption::Zoom:
      // The usage screen lists /Z4 for 1/4: it is /Z3's twin.
      if (value == 4) value = 3;
      if (value < 1 || value > 3) return 0;
      settings.initialZoom = static_cast<uint16_t>(pc98::kZoomFull + value - 1);
      return 1;
    case DigitOption::Direction:
      if (value < 1 || value > 4) return 0;
      settings.initialDirection = static_cast<int16_t>(value - 1);
      return 1;
    case DigitOption::ScrollStep: {
      if (value < 1 || value > 3) return 0;
      static constexpr std::array<int16_t, 3> kScrollSteps{8, 16, 32};
      settings.scrollStep = kScrollSteps[static_cast<size_t>(value - 1)];
      return 1;
    }
    default:
      return 0;
  }
}

bool ApplyOption(const char* option) {
  for (const OptionRow& row : kOptionTable) {
    if (!StartsWithKeyword(option, row.keyword)) continue;
    const char* value = option + row.keyword.size();
    if (row.kind == MatchKind::Whole && *value != '\0') continue;
    return row.effect(value);
  }
  return false;
}

void FinishOptions() {
  RunSettings& settings = CurrentRunSettings();
  if (settings.rtcCount < 2) settings.rtcCount = 6;
  const container::FaxFile& fax = CurrentFaxFile();
  settings.chosenFormat = fax.format;
  settings.chosenFields = {fax.resolution, fax.width, fax.coding, fax.bitOrder};
}

bool BeginsWithKnownOption(const char* text, const std::vector<std::string_view>& extraKeywords) {
  auto named = [text](std::string_view keyword) {
    // "RTC:" carries its colon; the others are followed by one or end.
    if (!keyword.empty() && keyword.back() == ':') keyword.remove_suffix(1);
    if (!StartsWithKeyword(text, keyword)) return false;
    const char next = text[keyword.size()];
    return next == ':' || next == '\0';
  };
  for (const OptionRow& row : kOptionTable) {
    if (named(row.keyword)) return true;
  }
  for (std::string_view keyword : extraKeywords) {
    if (named(keyword)) return true;
  }
  return false;
}

bool IsOptionArgument(const char* argument, const std::vector<std::string_view>& extraKeywords) {
  if (argument[0] == '-') return true;
  if (argument[0] != '/') return false;
  // "/OUT:/srv/fax/x", "/DEF:MSB": a known option, whatever follows.
  if (BeginsWithKnownOption(argument + 1, extraKeywords)) return true;
  if (std::strchr(argument + 1, '/') != nullptr) return false;
  // A name at the root of the host, found as DOS finds names.
  struct stat info;
  return ::stat(platform::dos::ResolveHostPath(argument).c_str(), &info) != 0;
}

const char* VersionBanner() {
  return platform::Sjis("QOB Version 1.08  -- G3 FAX Viewer for PC-9801 --");
}

std::string UsageText() {
  std::string text = VersionBanner();
  text += '\n';
  text.append(79, '=');
  for (const UsageLine& line : kUsageLines) {
    text += '\n';
    std::string sjis = platform::Sjis(line.text);
    if (sjis.size() < line.paddedWidth) sjis.append(line.paddedWidth - sjis.size(), ' ');
    text += sjis;
  }
  return text;
}

bool IsHelpArgument(const char* argument) {
  return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0;
}

bool IsVersionArgument(const char* argument) {
  return std::strcmp(argument, "--version") == 0;
}

std::string ViewerHelpText() {
  static constexpr std::string_view kSummary = R"(

Usage: qob [path] [option...]
  path: a fax file, or a directory to choose a file from (default: the
  current one). '\' and '/' both separate directories; an argument that
  begins with '/' and holds a second '/' or names an existing file is a path.

Options (begin with '/' or '-', any case):
  /SFX /FFF /BTF    file format: STARFAX (default), FFF, Let's Beat Fax; a file
                    that carries another format's signature (or TIFF) is read
                    as what it is
  /DEF[:items]      raw T.4 data; items A4 B4 FINE NORMAL MH MR LSB MSB and a
                    header length; items not given are found from the data
  /BET[:items]      uncompressed bitmap; items A4 B4 FINE NORMAL
  /ANY              list every file QOB reads (.FAX .FFF .BTF .TIF .TIFF .G3)
                    and read each as its content shows
  /Z1 /Z2 /Z3 (/Z4) first shown at full size, 1/2, 1/4
  /D1 ... /D4       first shown upright, turned left, upside down, turned right
  /S1 /S2 /S3       scroll step slow, normal, fast; /SN /SS redraw or move
  /MONO             palette for monochrome displays
  /NOE              show pages whatever their number of damaged lines
  /RTC:n            EOLs that end a page (default 6)
  /LOG              write the decode log qoblog.N of each page
  /EGC /NOEGC       use the EGC or not (default: as the machine has it)
  --help, -h        this text;  --version  the version and libraries

Settings (environment): QOB_VIDEO=window|headless, QOB_SCALE=1-8,
  QOB_KEYS=key script, QOB_EGC=1|0, QOB_EMS_PAGES=0-2048,
  QOB_EMS_FAIL_MAP=n, QOB_FONT=path, QOB_DRIVE_A ... QOB_DRIVE_Z=directory.

Keys in the page view:
  F1-F3, 1-3   full size, 1/2, 1/4       Space, Shift+Space  next, previous size
  F4, 4        full-screen layout        F5/Page Up, F6/Page Down  pages
  F7, F8       turn right, turn left     F9, 9  information window
  arrows       scroll                    Esc  leave the layout or the file
  F10          quit
In the file selector: arrows move, Page Up/Down turn the list, Enter opens,
Esc ends the program.
)";
  std::string text = UsageText();
  text += kSummary;
  return text;
}

std::string VersionText(const char* program) {
  std::string text = std::string(program) + " 1.08 (QOB for Linux)\n";
  for (const std::string& library : LibraryVersions()) text += "  " + library + "\n";
  return text;
}

void PrintUsage() {
  platform::WriteConsoleText(2, UsageText());
  std::exit(1);
}

}  // namespace qob::control
