// The converter's arguments and its page loop.
#include "control/converter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "container/fax_file.h"
#include "container/identify.h"
#include "container/raw_bitmap.h"
#include "control/command_line.h"
#include "control/recovery.h"
#include "control/run_settings.h"
#include "platform/codepage.h"
#include "store/page_store.h"
#include "t4/decode_log.h"
#include "t4/decode_page.h"

namespace qob::control {
namespace {

using container::CurrentFaxFile;
using container::FaxFile;
using container::FaxFormat;

// The viewer's view loop turns pages up to index 98 while the last page is
// not known: at most 99 pages.
constexpr int kMaxPages = 99;

char FoldAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether text begins with keyword (upper case), ignoring the case of A-Z;
// the rest of the text in `rest`.
bool MatchKeyword(const char* text, const char* keyword, const char*& rest) {
  for (; *keyword != '\0'; ++keyword, ++text) {
    if (*text == '\0' || FoldAscii(*text) != *keyword) return false;
  }
  rest = text;
  return true;
}

// The output options; false when the option is not one of them. A bad
// value of one of them is a problem.
bool ApplyOutputOption(const char* option, ConverterOptions& options, std::string& problem) {
  const char* value = nullptr;
  if (MatchKeyword(option, "PBM", value) && *value == '\0') {
    options.imageFormat = ImageFormat::Pbm;
  } else if (MatchKeyword(option, "PNG", value) && *value == '\0') {
    options.imageFormat = ImageFormat::Png;
  } else if (MatchKeyword(option, "TIF", value) && *value == '\0') {
    options.imageFormat = ImageFormat::Tiff;
  } else if (MatchKeyword(option, "OUT:", value)) {
    if (*value == '\0') problem = "/OUT: needs a prefix";
    options.outputPrefix = value;
  } else if (MatchKeyword(option, "PAGE:", value)) {
    int page = 0;
    const char* digit = value;
    for (; *digit >= '0' && *digit <= '9' && page <= kMaxPages; ++digit) {
      page = page * 10 + (*digit - '0');
    }
    if (*value == '\0' || *digit != '\0' || page < 1 || page > kMaxPages) {
      problem = std::string("bad page number: ") + value + " (1 to 99)";
    }
    options.page = page;
  } else {
    return false;
  }
  return true;
}

void PrintMessage(const char* sjis) {
  platform::WriteConsoleText(2, std::string(sjis) + "\n");
}

void PrintHostMessage(const std::string& text) {
  platform::WriteConsoleText(2, "qobconv: " + text + "\n");
}

std::string PageFileName(const std::string& prefix, int pageNumber, const char* extension) {
  char number[8];
  std::snprintf(number, sizeof number, "-%03d", pageNumber);
  return prefix + number + extension;
}

// Produces the current page as the viewer's per-file loop does; 0 when it is
// in the page store, else the exit status after its message has been printed.
int ProducePage() {
  FaxFile& fax = CurrentFaxFile();
  const RunSettings& settings = CurrentRunSettings();
  fax.errorLines = 0;
  t4::DecodeOptions options = DecodeOptionsOf(settings);
  options.logUnavailable = [](int page) {
    PrintHostMessage("cannot create the decode log " + t4::DecodeLogName(page));
  };
  int result =
      fax.format == FaxFormat::RawBitmap ? container::ReadRawBitmap() : t4::DecodePage(options);
  if (result >= 0 && fax.resolution != 1) t4::CompleteNormalResolution();
  if (result < 0) {
    PrintMessage(t4::PageResultMessage(result));
    return 2;
  }
  if (fax.errorLines >= 300 && settings.checkErrorLines == t4::ErrorLineLimit::StopsPage) {
    PrintMessage(t4::TooManyErrorLinesMessage());
    return 2;
  }
  return 0;
}

// The page loop between opening the page store and closing it.
int ConvertPages(const ConverterOptions& options) {
  FaxFile& fax = CurrentFaxFile();
  fax.name = options.file;
  fax.currentPage = 0;
  fax.lastPage = -1;
  int identified = container::IdentifyFaxFile();
  if (identified < 0) {
    PrintMessage(container::IdentifyResultMessage(identified));
    return 2;
  }
  const std::string prefix =
      options.outputPrefix.empty() ? DefaultOutputPrefix(options.file) : options.outputPrefix;
  TiffWriter tiff;
  for (int page = 0;; ++page) {
    fax.currentPage = static_cast<int16_t>(page);
    if (int status = ProducePage(); status != 0) return status;
    const int pageNumber = page + 1;
    if (options.page == 0 || options.page == pageNumber) {
      PageBitmap bitmap = ReadPageBitmap();
      std::string problem;
      if (bitmap.rows == 0) {
        // No image format holds an image without rows: the page is reported
        // and no file is written for it.
        PrintHostMessage("page " + std::to_string(pageNumber) + " has no lines: no image written");
      } else if (options.imageFormat == ImageFormat::Pbm) {
        problem = WritePbm(PageFileName(prefix, pageNumber, ".pbm"), bitmap);
      } else if (options.imageFormat == ImageFormat::Png) {
        problem = WritePng(PageFileName(prefix, pageNumber, ".png"), bitmap);
      } else {
        if (!tiff.IsOpen()) problem = tiff.Open(prefix + ".tif");
        if (problem.empty()) problem = tiff.AddPage(bitmap, pageNumber);
      }
      if (!problem.empty()) {
        PrintHostMessage(problem);
        return 2;
      }
      std::printf("%s\n", PageReportLine(pageNumber, bitmap).c_str());
      std::fflush(stdout);
      if (options.page == pageNumber) return 0;
    }
    // The pages the viewer lets the user turn to: one for a raw bitmap, up to
    // the last once it is known, and no more than 99.
    const bool lastReached = fax.format == FaxFormat::RawBitmap ||
                             (fax.lastPage >= 0 ? page >= fax.lastPage : page >= kMaxPages - 1);
    if (lastReached) break;
  }
  if (options.page != 0) {
    PrintHostMessage(options.file + " has " + std::to_string(fax.currentPage + 1) +
                     " page(s): there is no page " + std::to_string(options.page));
    return 2;
  }
  return 0;
}

}  // namespace

bool ParseConverterArguments(int count, const char* const* arguments, ConverterOptions& options,
                             std::string& problem) {
  problem.clear();
  for (int i = 0; i < count && problem.empty(); ++i) {
    const char* argument = arguments[i];
    if (!IsOptionArgument(argument)) {
      if (!options.file.empty()) {
        problem = std::string("more than one file: ") + options.file + ", " + argument;
        // The '/' form of an option cannot hold a '/' of its own.
        const char* value = nullptr;
        if (argument[0] == '/' && MatchKeyword(argument + 1, "OUT:", value)) {
          problem +=
              " (an argument that begins with '/' and holds another '/' is a path:"
              " write -OUT:...)";
        }
      }
      options.file = argument;
      continue;
    }
    if (ApplyOutputOption(argument + 1, options, problem)) continue;
    if (!ApplyOption(argument + 1)) problem = std::string("unknown option: ") + argument;
  }
  if (problem.empty() && options.file.empty()) problem = "no file given";
  FinishOptions();
  return problem.empty();
}

std::string DefaultOutputPrefix(const std::string& file) {
  std::string name = file;
  // A drive prefix, then every directory ('\' and '/' both separate them).
  if (name.size() >= 2 && name[1] == ':') name.erase(0, 2);
  size_t separator = name.find_last_of("\\/");
  if (separator != std::string::npos) name.erase(0, separator + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

std::string ConverterUsageText() {
  static const char* const kLines[] = {
      "  Usage: qobconv FILE [option...]",
      "  ---------------------------------------------------------------------------",
      "  ファイル形式    /SFX /FFF /BTF /DEF[:...] /BET[:...]  … QOB と同じ",
      "                  /RTC:n … 頁末の EOL 数   /NOE … データ異常無視   /LOG … ログ",
      "  出力形式        /PBM  … PBM (標準)   /PNG  … PNG   /TIF  … TIFF (G4, 全頁)",
      "  出力先          /OUT:PREFIX … PREFIX-001.pbm …   /PAGE:n … 第 n 頁のみ",
  };
  std::string text = VersionBanner();
  text += '\n';
  text.append(79, '=');
  text += '\n';
  for (const char* line : kLines) text += std::string(platform::Sjis(line)) + "\n";
  return text;
}

PageBitmap ReadPageBitmap() {
  const FaxFile& fax = CurrentFaxFile();
  PageBitmap page;
  page.width = std::max<int>(fax.width, 0);
  page.resolution = fax.resolution == 1 ? 1 : 0;
  const int decoded = std::max<int>(fax.decodedLines, 0);
  // The store holds 3000 rows at most; nothing beyond it is read.
  page.rows = std::min(page.resolution == 1 ? decoded : 2 * decoded,
                       store::kStorePageCount * store::kRowsPerStorePage);
  const int storeRowBytes = std::min(page.width / 8, store::kMaxRowBytes);
  const size_t rowBytes = static_cast<size_t>(page.RowBytes());
  page.bits.assign(rowBytes * static_cast<size_t>(page.rows), 0);
  int mappedPage = -1;
  const uint8_t* window = nullptr;
  for (int row = 0; row < page.rows; ++row) {
    if (store::RowStorePage(row) != mappedPage) {
      mappedPage = store::RowStorePage(row);
      window = store::MapPageOrAbort(mappedPage);
    }
    // The store keeps 1 for white; pixels past its whole bytes stay white.
    const uint8_t* source = window + store::RowOffset(row, storeRowBytes);
    uint8_t* target = page.bits.data() + static_cast<size_t>(row) * rowBytes;
    for (int i = 0; i < storeRowBytes; ++i) target[i] = static_cast<uint8_t>(~source[i]);
  }
  return page;
}

std::string PageReportLine(int pageNumber, const PageBitmap& page) {
  const FaxFile& fax = CurrentFaxFile();
  const char* coding = fax.format == FaxFormat::RawBitmap ? "none" : fax.coding == 1 ? "MR" : "MH";
  char line[128];
  std::snprintf(line, sizeof line, "page %d: %dx%d %s %s lines=%d errors=%d", pageNumber,
                page.width, page.rows, page.resolution == 1 ? "fine" : "normal", coding,
                fax.decodedLines, fax.errorLines);
  return line;
}

int RunConverter(const ConverterOptions& options) {
  if (store::OpenPageStore(store::kStorePageCount) == 0) {
    PrintMessage(platform::Sjis("Error: ＥＭＳメモリの不足です."));
    return 1;
  }
  int status = 0;
  try {
    status = ConvertPages(options);
  } catch (const RecoveryAbort&) {
    PrintMessage(platform::Sjis("ERROR: マッピングできません（ＥＭＳ）."));
    status = 2;
  }
  if (store::ClosePageStore() == 0) PrintMessage("Error: Release EMS.");
  return status;
}

}  // namespace qob::control
