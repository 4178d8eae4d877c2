// The page decode driver over whole pages in each container: end of page,
// line and error limits, fill rows, refills across loads, page chaining, the
// decode log, normal-resolution completion and bad headers.
#include "t4/decode_page.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "container/coded_data.h"
#include "container/fax_file.h"
#include "platform/codepage.h"
#include "platform/ems.h"
#include "store/page_store.h"
#include "support/fax_stream.h"

namespace qob::t4 {
namespace {

using container::CurrentFaxFile;
using container::FaxFile;
using container::FaxFormat;
using faxtest::Concat;
using faxtest::FaxStream;
using faxtest::PatternRow;
using faxtest::Row;

class DecodePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::MachineEms().reset(256, 0);
    ASSERT_EQ(store::OpenPageStore(store::kStorePageCount), 1);
    // Stale content that any row left unwritten would show.
    for (int page = 0; page < store::kStorePageCount; ++page) {
      std::memset(store::MapPage(page), 0x3C, store::kStorePageBytes);
    }
    FaxFile& fax = CurrentFaxFile();
    fax.format = FaxFormat::Starfax;
    fax.resolution = 1;
    fax.width = container::kWidthA4;
    fax.coding = 0;
    fax.bitOrder = 0;
    fax.currentPage = 0;
    fax.lastPage = -1;
    fax.pageOffset[0] = 16;
    char* here = getcwd(nullptr, 0);
    savedDirectory_ = here;
    free(here);
    ASSERT_EQ(chdir(directory_.path().c_str()), 0);
  }
  void TearDown() override {
    store::ClosePageStore();
    EXPECT_EQ(chdir(savedDirectory_.c_str()), 0);
  }

  // A STARFAX file of the header and `data`; it becomes the FaxFile's file.
  void UseStarfax(const std::vector<uint8_t>& data) {
    UseFile(Concat(
        {t4enc::StarfaxHeader(CurrentFaxFile().resolution == 1, CurrentFaxFile().width == 2048),
         data}));
  }
  void UseFile(const std::vector<uint8_t>& file) {
    CurrentFaxFile().name = directory_.Write("PAGE.FAX", file);
  }

  static Row ImageRow(int row) {
    int rowBytes = CurrentFaxFile().width / 8;
    const uint8_t* start = store::MapRowOrAbort(row, rowBytes);
    return Row(start, start + rowBytes);
  }
  static Row FillRow(int index) {
    return Row(static_cast<size_t>(CurrentFaxFile().width / 8), index % 2 == 0 ? 0x55 : 0x00);
  }
  // Rows [first, first + rows.size()) of the image are `rows`, each repeated
  // `repeat` times.
  static void ExpectRows(const std::vector<Row>& rows, int first = 0, int repeat = 1) {
    for (size_t i = 0; i < rows.size(); ++i) {
      for (int k = 0; k < repeat; ++k) {
        int row = first + static_cast<int>(i) * repeat + k;
        ASSERT_EQ(ImageRow(row), rows[i]) << "image row " << row;
      }
    }
  }
  static void ExpectFillRows(int first, int last) {
    for (int row = first; row < last; ++row) ASSERT_EQ(ImageRow(row), FillRow(row)) << row;
  }

  static std::vector<Row> Pattern(int count, int width, int seed = 0) {
    std::vector<Row> rows;
    for (int i = 0; i < count; ++i) rows.push_back(PatternRow(width, seed + i));
    return rows;
  }
  static FaxStream& AddLines(FaxStream& stream, const std::vector<Row>& rows, int width) {
    for (const Row& row : rows) stream.LineMH(row, width);
    return stream;
  }

  // The current page decoded with the test's options.
  int DecodePage() { return t4::DecodePage(options_); }

  DecodeOptions options_;
  faxtest::TempDirectory directory_;
  std::string savedDirectory_;
};

TEST_F(DecodePageTest, PageEndsAtTheReturnToControlAndIsFilledToThirtyTwoRows) {
  struct Case {
    int lines;
    int16_t resolution;
    int16_t width;
    int16_t bitOrder;
    int totalLines;     // after DecodePage
    int completedRows;  // after CompleteNormalResolution at normal resolution
  };
  const Case cases[] = {
      {100, 1, 1728, 0, 128, 0},   {128, 1, 1728, 0, 160, 0}, {100, 1, 2048, 1, 128, 0},
      {100, 0, 1728, 0, 128, 224}, {61, 0, 2048, 1, 64, 128}, {0, 1, 1728, 0, 32, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.lines << " lines, resolution " << c.resolution
                                      << ", width " << c.width << ", bit order " << c.bitOrder);
    FaxFile& fax = CurrentFaxFile();
    fax.resolution = c.resolution;
    fax.width = c.width;
    fax.bitOrder = c.bitOrder;
    fax.lastPage = -1;
    std::vector<Row> rows = Pattern(c.lines, c.width);
    FaxStream stream;
    AddLines(stream, rows, c.width).Rtc();
    UseStarfax(stream.Bytes(c.bitOrder));
    ASSERT_EQ(DecodePage(), 0);
    EXPECT_EQ(fax.decodedLines, c.lines);
    EXPECT_EQ(fax.errorLines, 0);
    EXPECT_EQ(fax.totalLines, c.totalLines);
    // The return-to-control is the last thing in the file.
    EXPECT_EQ(fax.lastPage, 0);
    if (c.resolution == 1) {
      ExpectRows(rows);
      ExpectFillRows(c.lines, c.totalLines);
    } else {
      CompleteNormalResolution();
      EXPECT_EQ(fax.totalLines, c.completedRows);
      ExpectRows(rows, 0, 2);
      ExpectFillRows(2 * c.lines, c.completedRows);
    }
  }
}

TEST_F(DecodePageTest, LeadingEolsAreIgnored) {
  std::vector<Row> rows = Pattern(40, 1728);
  FaxStream stream;
  stream.Eol().Eol().Eol();
  AddLines(stream, rows, 1728).Rtc();
  UseStarfax(stream.Bytes());
  ASSERT_EQ(DecodePage(), 0);
  EXPECT_EQ(CurrentFaxFile().decodedLines, 40);
  EXPECT_EQ(CurrentFaxFile().errorLines, 0);
  ExpectRows(rows);
}

TEST_F(DecodePageTest, EolsAlignedToBytesEndThePageAndChainIt) {
  // Every EOL, those of the return-to-control too, padded with fill so that it
  // ends on a byte boundary, as many fax programs write them.
  auto alignedLines = [](FaxStream& stream, const std::vector<Row>& rows, int eols) {
    auto alignedEol = [&stream] {
      stream.Eol(static_cast<int>((8 - (stream.BitCount() + 12) % 8) % 8));
    };
    for (const Row& row : rows) {
      alignedEol();
      stream.Runs(row, 1728);
    }
    for (int i = 0; i < eols; ++i) alignedEol();
  };
  std::vector<Row> page0 = Pattern(10, 1728);
  std::vector<Row> page1 = Pattern(20, 1728, 30);
  FaxStream stream;
  alignedLines(stream, page0, 6);
  alignedLines(stream, page1, 7);
  UseStarfax(stream.Bytes());
  FaxFile& fax = CurrentFaxFile();
  ASSERT_EQ(DecodePage(), 0);
  EXPECT_EQ(fax.decodedLines, 10);
  EXPECT_EQ(fax.errorLines, 0);
  ExpectRows(page0);
  fax.currentPage = 1;
  ASSERT_EQ(DecodePage(), 0);
  EXPECT_EQ(fax.decodedLines, 20);
  EXPECT_EQ(fax.errorLines, 0);
  ExpectRows(page1);
  EXPECT_EQ(fax.lastPage, 1);
}

TEST_F(DecodePageTest, BlankLineMidPageEndsItOnlyWithRtcCountTwo) {
  std::vector<Row> rows = Pattern(100, 1728);
  FaxStream stream;
  AddLines(stream, {rows.begin(), rows.begin() + 50}, 1728);
  stream.Eol();  // with the next line's EOL: a blank line
  size_t line50 = stream.BitCount();
  AddLines(stream, {rows.begin() + 50, rows.end()}, 1728).Rtc();
  UseStarfax(stream.Bytes());

  ASSERT_EQ(DecodePage(), 0);
  EXPECT_EQ(CurrentFaxFile().decodedLines, 100);
  EXPECT_EQ(CurrentFaxFile().errorLines, 0);
  ExpectRows(rows);

  options_.rtcCount = 2;
  CurrentFaxFile().lastPage = -1;
  ASSERT_EQ(DecodePage(), 0);
  EXPECT_EQ(CurrentFaxFile().decodedLines, 50);
  EXPECT_EQ(CurrentFaxFile().totalLines, 64);
  ExpectRows({rows.begin(), rows.begin() + 50});
  ExpectFillRows(50, 64);
  // The next page begins at the byte holding the EOL the check stopped on.
  EXPECT_EQ(CurrentFaxFile().pageOffset[1], 16 + line50 / 8);
  EXPECT_EQ(CurrentFaxFile().lastPage, -1);
}

TEST_F(DecodePageTest, LineLimitStopsThePage) {
  struct Case {
    int16_t resolution;
    int limit, totalLines;
  };
  for (const Case& c : {Case{1, 2936, 2944}, Case{0, 1436, 1440}}) {
    CurrentFaxFile().resolution = c.resolution;
    std::vector<Row> rows = Pattern(c.limit + 10, 1728);
    FaxStream stream;
    AddLines(stream, {rows.begin(), rows.begin() + c.limit}, 1728);
    size_t stop = stream.BitCount();
    AddLines(stream, {rows.begin() + c.limit, rows.end()}, 1728).Rtc();
    UseStarfax(stream.Bytes());
    ASSERT_EQ(DecodePage(), 0);
    EXPECT_EQ(CurrentFaxFile().decodedLines, c.limit);
    EXPECT_EQ(CurrentFaxFile().totalLines, c.totalLines);
    EXPECT_EQ(CurrentFaxFile().pageOffset[1], 16 + stop / 8);
    EXPECT_EQ(CurrentFaxFile().lastPage, -1);
    if (c.resolution == 1) {
      ExpectRows({rows.begin(), rows.begin() + c.limit});
      ExpectFillRows(2936, 2944);
    } else {
      CompleteNormalResolution();
      EXPECT_EQ(CurrentFaxFile().totalLines, 2880);
      EXPECT_EQ(ImageRow(2870), rows[1435]);
      EXPECT_EQ(ImageRow(2871), rows[1435]);
      ExpectFillRows(2872, 2880);
    }
  }
}

// Where a 32768-byte load ends, shifted bit by bit through lines, EOLs and
// the return-to-control, decoding gives what the contiguous data gives.
TEST_F(DecodePageTest, LoadBoundaryAnywhereDecodesAsContiguousData) {
  // Also with the code of a zero-length run after every one-dimensional row,
  // which the load's end then cuts too.
  for (int variant = 0; variant < 4; ++variant) {
    const int16_t coding = static_cast<int16_t>(variant % 2);
    const bool zeroRuns = variant >= 2;
    CurrentFaxFile().coding = coding;
    const int width = 1728;
    std::vector<Row> rows = Pattern(1400, width, 7);
    std::vector<Row> second = Pattern(5, width, 99);
    // Find how many lines fill about one load, then shift them with fill bits
    // at the start so that the load's end falls on each bit of the page end.
    auto build = [&](int fill, size_t& pageEnd, size_t limitBits) {
      FaxStream stream;
      auto zeroRun = [&](const Row& row) {
        if (zeroRuns) {
          const bool endsBlack = (row.back() & 1) == 0;
          endsBlack ? stream.WhiteRun(0) : stream.BlackRun(0);
        }
      };
      stream.Eol(fill);
      if (coding == 1) stream.Bits("1");
      stream.Runs(rows[0], width);
      zeroRun(rows[0]);
      for (size_t i = 1; i < rows.size(); ++i) {
        if (stream.BitCount() > limitBits) {
          rows.resize(i);
          break;
        }
        if (coding == 0) {
          stream.LineMH(rows[i], width);
          zeroRun(rows[i]);
        } else if (i % 3 == 0) {
          stream.LineMR1D(rows[i], width);
          zeroRun(rows[i]);
        } else {
          // A copy of the row above as it was decoded.
          rows[i] = rows[i - 1];
          stream.LineMRCopy(rows[i], width);
        }
      }
      stream.Rtc(6, coding == 1);
      pageEnd = stream.BitCount();
      // The second page's first EOL ends on a byte boundary.
      stream.AlignToByte().Eol(4);
      if (coding == 1) stream.Bits("1");
      stream.Runs(second[0], width);
      for (size_t i = 1; i < second.size(); ++i) {
        if (coding == 0) {
          stream.LineMH(second[i], width);
        } else {
          stream.LineMR1D(second[i], width);
        }
      }
      stream.Rtc(6, coding == 1);
      return stream.Bytes();
    };
    // The page ends within one load; fill at its start then shifts it so
    // that the load ends from 100 bits before the page's end to its end.
    const size_t loadBits = container::kCodedDataBytes * 8;
    size_t pageEnd = 0;
    build(0, pageEnd, loadBits - 2000);
    ASSERT_LT(pageEnd, loadBits - 64);
    const std::vector<Row> expected = rows;
    const int shift = static_cast<int>(loadBits + 40 - pageEnd);
    for (int extra = -60; extra <= 40; ++extra) {
      int fill = shift + extra;
      SCOPED_TRACE(::testing::Message()
                   << "coding " << coding << ", zero runs " << zeroRuns << ", fill " << fill);
      CurrentFaxFile().currentPage = 0;
      CurrentFaxFile().lastPage = -1;
      std::vector<uint8_t> data = build(fill, pageEnd, loadBits * 2);
      UseStarfax(data);
      ASSERT_EQ(DecodePage(), 0);
      EXPECT_EQ(CurrentFaxFile().decodedLines, static_cast<int>(rows.size()));
      EXPECT_EQ(CurrentFaxFile().errorLines, 0);
      ExpectRows(expected);
      EXPECT_EQ(CurrentFaxFile().lastPage, -1);
      // Page 1 starts at its byte-aligned EOL and decodes cleanly.
      EXPECT_EQ(CurrentFaxFile().pageOffset[1], 16 + (pageEnd + 7) / 8);
      CurrentFaxFile().currentPage = 1;
      ASSERT_EQ(DecodePage(), 0);
      EXPECT_EQ(CurrentFaxFile().decodedLines, 5);
      EXPECT_EQ(CurrentFaxFile().errorLines, 0);
      ExpectRows(second);
      EXPECT_EQ(CurrentFaxFile().lastPage, 1);
    }
  }
}

TEST_F(DecodePageTest, LineRunningPastItsSearchWindowIsBadData) {
  // Zero-length white and black runs never fill the line: the decoder gives
  // up at the end of the line's search window, which lies inside the data.
  std::vector<Row> rows = Pattern(3, 1728);
  FaxStream stream;
  AddLines(stream, rows, 1728).Eol().WhiteRun(20);
  while (stream.BitCount() < (container::kCodedDataBytes + 100) * 8) {
    stream.WhiteRun(0).BlackRun(0);
  }
  stream.Rtc();
  UseStarfax(stream.Bytes());
  EXPECT_EQ(DecodePage(), -3);
  EXPECT_EQ(CurrentFaxFile().lastPage, -1);
}

TEST_F(DecodePageTest, ErrorLineLimitStopsUnlessDisabled) {
  // 300 lines that end early (an EOL before the width is reached), then 100
  // clean ones.
  FaxStream stream;
  std::vector<Row> good = Pattern(100, 1728);
  for (int i = 0; i < 300; ++i) stream.Eol().WhiteRun(100 + i).BlackRun(3);
  AddLines(stream, good, 1728).Rtc();
  UseStarfax(stream.Bytes());

  ASSERT_EQ(DecodePage(), 0);
  EXPECT_EQ(CurrentFaxFile().errorLines, 300);
  EXPECT_EQ(CurrentFaxFile().decodedLines, 299);  // the 300th is not stored
  EXPECT_EQ(ImageRow(5), faxtest::RowWithBlack(1728, {{105, 108}}));

  options_.errorLimit = ErrorLineLimit::Ignored;
  ASSERT_EQ(DecodePage(), 0);
  EXPECT_EQ(CurrentFaxFile().errorLines, 300);
  EXPECT_EQ(CurrentFaxFile().decodedLines, 400);
  ExpectRows(good, 300);
}

TEST_F(DecodePageTest, DecodeLogShowsEachFaultyLineOnce) {
  options_.logging = DecodeLogging::On;
  CurrentFaxFile().currentPage = 3;
  CurrentFaxFile().pageOffset[3] = 16;
  std::vector<Row> rows = Pattern(41, 1728);
  // Fill at the start shifts every line so that line 42 starts at bit 3.
  FaxStream probe;
  AddLines(probe, rows, 1728);
  int fill = static_cast<int>((3 + 8 * 8 - probe.BitCount() % 8) % 8);
  FaxStream stream;
  stream.Eol(fill).Runs(rows[0], 1728);
  AddLines(stream, {rows.begin() + 1, rows.end()}, 1728);
  size_t badLine = stream.BitCount();
  ASSERT_EQ(badLine % 8, 3u);
  // White 20, then a code of eight zeros and a one: skipped to the next EOL.
  stream.Eol().WhiteRun(20).Bits("0000000010101");
  size_t badEnd = stream.BitCount();
  AddLines(stream, Pattern(5, 1728, 50), 1728).Rtc();
  std::vector<uint8_t> data = stream.Bytes();
  UseStarfax(data);

  ASSERT_EQ(DecodePage(), 0);
  EXPECT_EQ(CurrentFaxFile().decodedLines, 47);
  EXPECT_EQ(CurrentFaxFile().errorLines, 1);
  std::vector<uint8_t> log = directory_.Read("qoblog.3");
  std::string expected = std::string(79, '=') + "\r\n#Line=0042 Result:08 (Bit:3)\r\n";
  // The dump: from the line's first byte, the line and 17 bytes after it.
  size_t first = badLine / 8;
  size_t count = (badEnd - badLine) / 8 + 17;
  for (size_t i = 0; i < count; ++i) {
    char byte[8];
    std::snprintf(byte, sizeof byte, " %02X ", data[first + i]);
    expected += byte;
  }
  expected += "\r\n";
  // The return-to-control's blank line has its entry too.
  expected += std::string(79, '=') + "\r\n#Line=0048 Result:01 (Bit:";
  std::string text(log.begin(), log.end());
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST_F(DecodePageTest, LineAcrossALoadIsLoggedOnce) {
  options_.logging = DecodeLogging::On;
  // An early-ending line that straddles the end of the first load.
  FaxStream stream;
  const size_t loadBits = container::kCodedDataBytes * 8;
  int index = 0;
  while (stream.BitCount() < loadBits - 3000) stream.LineMH(PatternRow(1728, index++), 1728);
  // The load ends 20 bits into the line's codes.
  stream.Eol(static_cast<int>(loadBits - 32 - stream.BitCount()));
  stream.WhiteRun(1000).BlackRun(1).WhiteRun(1);
  AddLines(stream, Pattern(3, 1728), 1728).Rtc();
  UseStarfax(stream.Bytes());
  ASSERT_EQ(DecodePage(), 0);
  EXPECT_EQ(CurrentFaxFile().errorLines, 1);
  EXPECT_EQ(CurrentFaxFile().decodedLines, index + 4);
  EXPECT_EQ(ImageRow(index), faxtest::RowWithBlack(1728, {{1000, 1001}}));
  std::vector<uint8_t> log = directory_.Read("qoblog.0");
  std::string text(log.begin(), log.end());
  EXPECT_EQ(text.find("Result:02"), text.rfind("Result:02"));
  char header[40];
  std::snprintf(header, sizeof header, "#Line=%04d Result:02 ", index + 1);
  EXPECT_NE(text.find(header), std::string::npos) << text.substr(0, 120);
}

TEST_F(DecodePageTest, NoLogWithoutTheOption) {
  UseStarfax(FaxStream().Eol().WhiteRun(5).Rtc().Bytes());
  ASSERT_EQ(DecodePage(), 0);
  EXPECT_TRUE(directory_.Read("qoblog.0").empty());
  EXPECT_NE(access("qoblog.0", F_OK), 0);
}

TEST_F(DecodePageTest, StarfaxPagesChainWhereTheReturnToControlStoppedWithoutAStrayRow) {
  struct Case {
    const char* what;
    bool alignedEol;   // page 1's leading EOL ends on a byte boundary
    bool padWithOnes;  // one bits after each return-to-control, to the byte's end
  };
  // Page 1 begins at the byte holding its leading EOL; the bits of that byte
  // before the EOL, the end of page 0's last EOL, are read again. They are
  // passed over: no white error row stands at the top of page 1. One bits
  // that pad the return-to-control's byte are no line either: page 1 begins
  // at the next byte, and after page 1 the file has no further page.
  const Case cases[] = {
      {"aligned", true, false}, {"unaligned", false, false}, {"padded", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Row> page0 = Pattern(10, 1728);
    std::vector<Row> page1 = Pattern(20, 1728, 30);
    FaxStream stream;
    auto pad = [&] {
      while (c.padWithOnes && stream.BitCount() % 8 != 0) stream.Bits("1");
    };
    AddLines(stream, page0, 1728).Rtc();
    pad();
    if (c.alignedEol) stream.AlignToByte();
    size_t page1Start = stream.BitCount();
    ASSERT_EQ(page1Start % 8 == 0, c.alignedEol);
    stream.Eol(c.alignedEol ? 4 : 0).Runs(page1[0], 1728);
    AddLines(stream, {page1.begin() + 1, page1.end()}, 1728).Rtc();
    pad();
    UseStarfax(stream.Bytes());
    FaxFile& fax = CurrentFaxFile();
    fax.currentPage = 0;
    fax.lastPage = -1;
    ASSERT_EQ(DecodePage(), 0);
    EXPECT_EQ(fax.decodedLines, 10);
    ExpectRows(page0);
    EXPECT_EQ(fax.lastPage, -1);
    EXPECT_EQ(fax.pageOffset[1], 16 + page1Start / 8);
    fax.currentPage = 1;
    ASSERT_EQ(DecodePage(), 0);
    EXPECT_EQ(fax.decodedLines, 20);
    EXPECT_EQ(fax.errorLines, 0);
    ExpectRows(page1);
    EXPECT_EQ(fax.lastPage, 1);
  }
}

TEST_F(DecodePageTest, MrReferenceRowsCarryAcrossLogicalPages) {
  for (int16_t resolution : {1, 0}) {
    SCOPED_TRACE(resolution);
    FaxFile& fax = CurrentFaxFile();
    fax.resolution = resolution;
    fax.coding = 1;
    fax.bitOrder = 1;
    // The first line is two-dimensional over the white carry slot; then one
    // one-dimensional line in 7, the others copies of the row above.
    FaxStream stream;
    std::vector<Row> expected{faxtest::WhiteRow(1728)};
    stream.LineMRCopy(expected[0], 1728);
    for (int i = 1; i < 130; ++i) {
      if (i % 7 == 0) {
        expected.push_back(PatternRow(1728, i));
        stream.LineMR1D(expected.back(), 1728);
      } else {
        stream.LineMRCopy(expected.back(), 1728);
        expected.push_back(expected.back());
      }
    }
    stream.Rtc(6, true);
    UseStarfax(stream.Bytes(1));
    ASSERT_EQ(DecodePage(), 0);
    EXPECT_EQ(fax.decodedLines, 130);
    EXPECT_EQ(fax.errorLines, 0);
    if (resolution == 1) {
      ExpectRows(expected);
    } else {
      CompleteNormalResolution();
      ExpectRows(expected, 0, 2);
    }
  }
}

TEST_F(DecodePageTest, FffAndBtfPagesReadTheirHeadersAndLimits) {
  std::vector<Row> rows = Pattern(20, 2048);
  FaxStream stream;
  AddLines(stream, rows, 2048).Rtc();
  std::vector<uint8_t> msb = stream.Bytes(1);
  std::vector<uint8_t> lsb = stream.Bytes(0);
  // FFF: two pages, the second the last (length 0).
  uint32_t first = static_cast<uint32_t>(16 + msb.size());
  UseFile(Concat({t4enc::FffFileHeader(128), t4enc::FffPageHeader(true, true, false, 1, first), msb,
                  t4enc::FffPageHeader(false, true, false, 0, 0), lsb}));
  FaxFile& fax = CurrentFaxFile();
  fax.format = FaxFormat::Fff;
  fax.pageOffset[0] = 128;
  ASSERT_EQ(DecodePage(), 0);
  EXPECT_EQ(fax.decodedLines, 20);
  EXPECT_EQ(fax.width, 2048);
  EXPECT_EQ(fax.pageOffset[1], 128 + first);
  EXPECT_EQ(fax.lastPage, -1);
  ExpectRows(rows);
  fax.currentPage = 1;
  ASSERT_EQ(DecodePage(), 0);
  EXPECT_EQ(fax.decodedLines, 20);
  EXPECT_EQ(fax.resolution, 0);
  EXPECT_EQ(fax.lastPage, 1);

  // BTF: MH, most significant bit first.
  fax.format = FaxFormat::LetsBeatFax;
  fax.currentPage = 0;
  fax.lastPage = -1;
  fax.pageOffset[0] = 60;
  UseFile(Concat({t4enc::BtfFileHeader(60),
                  t4enc::BtfPageHeader(true, 2048, static_cast<uint32_t>(msb.size())), msb}));
  ASSERT_EQ(DecodePage(), 0);
  EXPECT_EQ(fax.decodedLines, 20);
  EXPECT_EQ(fax.lastPage, 0);
  ExpectRows(rows);
}

// An FFF or BTF page whose own data lacks the return-to-control ends where
// its page header says: the next page's header is no data of it (the binary
// BTF header, read as coded data, gave white error rows).
TEST_F(DecodePageTest, PageWithoutReturnToControlEndsBeforeTheNextPageHeader) {
  std::vector<Row> rows = Pattern(8, 1728);
  FaxStream cut;
  AddLines(cut, rows, 1728);
  std::vector<uint8_t> page0 = cut.Bytes(1);
  FaxStream next;
  AddLines(next, Pattern(30, 1728, 60), 1728).Rtc();
  const uint32_t distance = static_cast<uint32_t>(16 + page0.size());
  for (FaxFormat format : {FaxFormat::Fff, FaxFormat::LetsBeatFax}) {
    SCOPED_TRACE(static_cast<int>(format));
    FaxFile& fax = CurrentFaxFile();
    fax.format = format;
    fax.currentPage = 0;
    fax.lastPage = -1;
    if (format == FaxFormat::Fff) {
      fax.pageOffset[0] = 128;
      UseFile(
          Concat({t4enc::FffFileHeader(128), t4enc::FffPageHeader(true, false, false, 1, distance),
                  page0, t4enc::FffPageHeader(true, false, false, 1, 0), next.Bytes(1)}));
    } else {
      fax.pageOffset[0] = 60;
      UseFile(Concat({t4enc::BtfFileHeader(60),
                      t4enc::BtfPageHeader(true, 1728, static_cast<uint32_t>(page0.size())), page0,
                      t4enc::BtfPageHeader(true, 1728, 0x1000), next.Bytes(1)}));
    }
    ASSERT_EQ(DecodePage(), 0);
    EXPECT_EQ(fax.decodedLines, 8);
    EXPECT_EQ(fax.errorLines, 0);
    ExpectRows(rows);
    EXPECT_EQ(fax.lastPage, -1);
  }
}

TEST_F(DecodePageTest, BadHeadersGiveAResultCode) {
  FaxFile& fax = CurrentFaxFile();
  FaxStream stream;
  AddLines(stream, Pattern(4, 1728), 1728).Rtc();
  std::vector<uint8_t> data = stream.Bytes(1);
  struct Case {
    const char* what;
    FaxFormat format;
    std::vector<uint8_t> file;
    uint32_t pageOffset;
    int result;
    uint32_t nextOffset = 0;  // pageOffset[1] afterwards, 0: not checked
  };
  const Case cases[] = {
      {"missing", FaxFormat::Starfax, {}, 16, -1},
      {"starfax without data", FaxFormat::Starfax, t4enc::StarfaxHeader(true, false), 16, -2},
      {"fff page past the end", FaxFormat::Fff,
       Concat({t4enc::FffFileHeader(0x10000), t4enc::FffPageHeader(1, 0, 0, 0, 0)}), 0x10000, -2},
      {"fff short page header", FaxFormat::Fff,
       Concat({t4enc::FffFileHeader(128), std::vector<uint8_t>(10, '0')}), 128, -2},
      {"fff page without data", FaxFormat::Fff,
       Concat({t4enc::FffFileHeader(128), t4enc::FffPageHeader(1, 0, 0, 0, 0)}), 128, -2},
      {"btf width 0", FaxFormat::LetsBeatFax,
       Concat({t4enc::BtfFileHeader(60), t4enc::BtfPageHeader(true, 0, 64), data}), 60, -3},
      {"btf width 2049", FaxFormat::LetsBeatFax,
       Concat({t4enc::BtfFileHeader(60), t4enc::BtfPageHeader(true, 2049, 64), data}), 60, -3},
      {"btf width 65535", FaxFormat::LetsBeatFax,
       Concat({t4enc::BtfFileHeader(60), t4enc::BtfPageHeader(true, 65535, 64), data}), 60, -3},
      {"btf length that wraps", FaxFormat::LetsBeatFax,
       Concat({t4enc::BtfFileHeader(60), t4enc::BtfPageHeader(true, 1728, 0xFFFFFFF0), data}), 60,
       0, 0xFFFFFFFF},
      // The page's data ends where the next page begins: before it starts.
      {"fff length shorter than its header", FaxFormat::Fff,
       Concat({t4enc::FffFileHeader(128), t4enc::FffPageHeader(1, 0, 0, 1, 5), data}), 128, -2,
       133},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fax.format = c.format;
    fax.width = 1728;
    fax.currentPage = 0;
    fax.lastPage = -1;
    fax.pageOffset[0] = c.pageOffset;
    if (c.result == -1) {
      fax.name = directory_.path() + "/NONE.FAX";
    } else {
      UseFile(c.file);
    }
    EXPECT_EQ(DecodePage(), c.result);
    EXPECT_EQ(fax.width, 1728);
    if (c.nextOffset != 0) {
      EXPECT_EQ(fax.pageOffset[1], c.nextOffset);
    }
  }
}

TEST_F(DecodePageTest, BtfWidthsNotAMultipleOf32DecodeIntoWhitePaddedRows) {
  for (uint16_t width : {1000, 1001, 1, 2047}) {
    SCOPED_TRACE(width);
    std::vector<Row> rows = Pattern(70, width);
    FaxStream stream;
    AddLines(stream, rows, width).Rtc();
    std::vector<uint8_t> data = stream.Bytes(1);
    UseFile(Concat({t4enc::BtfFileHeader(60),
                    t4enc::BtfPageHeader(true, width, static_cast<uint32_t>(data.size())), data}));
    FaxFile& fax = CurrentFaxFile();
    fax.format = FaxFormat::LetsBeatFax;
    fax.pageOffset[0] = 60;
    fax.lastPage = -1;
    ASSERT_EQ(DecodePage(), 0);
    int storeWidth = (width + 31) / 32 * 32;
    EXPECT_EQ(fax.width, storeWidth);
    EXPECT_EQ(fax.decodedLines, 70);
    EXPECT_EQ(fax.errorLines, 0);
    // The source rows, widened with white pixels.
    for (Row& row : rows) {
      Row wide = faxtest::WhiteRow(storeWidth);
      for (int x = 0; x < width; ++x) {
        if (((row[x / 8] >> (7 - x % 8)) & 1) == 0) wide[x / 8] &= ~(0x80 >> (x % 8));
      }
      row = wide;
    }
    ExpectRows(rows);
  }
}

TEST_F(DecodePageTest, DataWithoutEolForAWholeWindowIsBadData) {
  // After two lines, 20000 bytes with no EOL: the search window ends inside
  // the buffered data.
  FaxStream stream;
  AddLines(stream, Pattern(2, 1728), 1728);
  size_t garbage = stream.BitCount();
  std::vector<uint8_t> data = stream.Bytes();
  data.insert(data.end(), 20000, 0xFF);
  UseStarfax(data);
  EXPECT_EQ(DecodePage(), -3);
  // The next page's offset is recorded all the same: at the window's end.
  uint32_t windowStart = static_cast<uint32_t>(garbage / 8 / 32 * 32);
  EXPECT_EQ(CurrentFaxFile().pageOffset[1], 16 + windowStart + 8191);

  // The same with the data ending within the window: the page just ends.
  data.resize(data.size() - 15000);
  UseStarfax(data);
  EXPECT_EQ(DecodePage(), 0);
  EXPECT_EQ(CurrentFaxFile().decodedLines, 2);
  EXPECT_EQ(CurrentFaxFile().lastPage, 0);
}

TEST_F(DecodePageTest, MappingFailureGoesToTheRecoveryPoint) {
  FaxStream stream;
  AddLines(stream, Pattern(70, 1728), 1728).Rtc();
  UseStarfax(stream.Bytes());
  platform::MachineEms().reset(256, 2);
  ASSERT_EQ(store::OpenPageStore(store::kStorePageCount), 1);
  EXPECT_THROW(DecodePage(), store::MappingFailure);
  platform::MachineEms().reset(256, 1);
  ASSERT_EQ(store::OpenPageStore(store::kStorePageCount), 1);
  CurrentFaxFile().decodedLines = 10;
  EXPECT_THROW(CompleteNormalResolution(), store::MappingFailure);
}

// Arbitrary bytes in every container, coding and bit order: a result code,
// never a fault (the sanitizer build checks every access).
TEST_F(DecodePageTest, ArbitraryBytesGiveAResultCode) {
  uint32_t state = 12345;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  const FaxFormat formats[] = {FaxFormat::Starfax, FaxFormat::Fff, FaxFormat::RawCoded,
                               FaxFormat::LetsBeatFax};
  for (int round = 0; round < 48; ++round) {
    FaxFile& fax = CurrentFaxFile();
    fax.format = formats[round % 4];
    fax.coding = static_cast<int16_t>(round / 4 % 2);
    fax.bitOrder = static_cast<int16_t>(round / 8 % 2);
    fax.resolution = static_cast<int16_t>(round / 16 % 2);
    fax.width = container::kWidthA4;
    fax.currentPage = 0;
    fax.lastPage = -1;
    // Mostly zero bits, so that EOLs and fill turn up among the noise.
    std::vector<uint8_t> data(1 + next() % 50000);
    for (uint8_t& byte : data) byte = static_cast<uint8_t>(next() & next() & next());
    if (fax.format == FaxFormat::Fff) {
      data = Concat({t4enc::FffPageHeader(true, round % 3 == 0, fax.coding == 1, 0,
                                          round % 5 == 0 ? 0 : next()),
                     data});
    } else if (fax.format == FaxFormat::LetsBeatFax) {
      data = Concat({t4enc::BtfPageHeader(true, static_cast<uint16_t>(next()), next()), data});
    }
    fax.pageOffset[0] = 0;
    UseFile(data);
    int result = DecodePage();
    EXPECT_TRUE(result == 0 || result == -2 || result == -3) << round << ": " << result;
    if (result == 0 && fax.resolution == 0) CompleteNormalResolution();
    if (result == 0) {
      EXPECT_EQ(fax.totalLines % 32, 0);
      EXPECT_LE(fax.totalLines, 2944);
    }
  }
}

TEST(PageResultMessageTest, NamesEachResult) {
  EXPECT_EQ(platform::SjisToUtf8(PageResultMessage(-1)), "指定されたファイルはありません.");
  EXPECT_EQ(platform::SjisToUtf8(PageResultMessage(-2)), "ファイルの読込みに失敗しました.");
  EXPECT_EQ(platform::SjisToUtf8(PageResultMessage(-3)), "データ異常です.");
  EXPECT_EQ(platform::SjisToUtf8(PageResultMessage(-4)), "データ異常です.");
  EXPECT_EQ(platform::SjisToUtf8(TooManyErrorLinesMessage()), "エラーラインが 300 を越えました.");
}

}  // namespace
}  // namespace qob::t4
