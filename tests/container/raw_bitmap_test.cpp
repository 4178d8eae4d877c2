// The raw bitmap reader: lines into the page store, the line limit, the fill
// rows and a failing mapping.
#include "container/raw_bitmap.h"

#include <gtest/gtest.h>

#include "container/fax_file.h"
#include "platform/ems.h"
#include "platform/machine.h"
#include "store/page_store.h"
#include "support/fax_stream.h"

namespace qob::container {
namespace {

using faxtest::TempDirectory;

// Writes small raw files to a temporary directory, reads them with ReadRawBitmap and compares the
// rows left in the page store with computed ones. SetUp opens the store and gives the shared fax
// record an A4 width and resolution 1; a test then changes what it needs and sets the name before
// it reads. Results come back through that same record and through the store, which therefore has
// to stay open until the rows are checked.
class RawBitmapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(store::OpenPageStore(store::kStorePageCount), 1);
    FaxFile& fax = CurrentFaxFile();
    fax.format = FaxFormat::RawBitmap;
    fax.width = kWidthA4;
    fax.resolution = 1;
  }
  void TearDown() override { store::ClosePageStore(); }

  // Line i of the file: every byte i + its index (as the file has it).
  static std::vector<uint8_t> Lines(int count, int rowBytes, int extraBytes = 0) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < count; ++i) {
      for (int j = 0; j < rowBytes; ++j) bytes.push_back(static_cast<uint8_t>(i * 3 + j));
    }
    bytes.insert(bytes.end(), static_cast<size_t>(extraBytes), 0x5A);
    return bytes;
  }
  static std::vector<uint8_t> ImageRow(int row, int rowBytes) {
    const uint8_t* start = store::MapRowOrAbort(row, rowBytes);
    return {start, start + rowBytes};
  }
  static std::vector<uint8_t> InvertedLine(int line, int rowBytes) {
    std::vector<uint8_t> bytes;
    for (int j = 0; j < rowBytes; ++j) bytes.push_back(static_cast<uint8_t>(~(line * 3 + j)));
    return bytes;
  }
  static std::vector<uint8_t> FillRow(int index, int rowBytes) {
    return std::vector<uint8_t>(static_cast<size_t>(rowBytes), index % 2 == 0 ? 0x55 : 0x00);
  }

  // Built before SetUp and destroyed after TearDown, so the store opens and closes while the
  // machine exists.
  platform::FreshMachine machine_;
  TempDirectory directory_;
};

TEST_F(RawBitmapTest, ReadsWholeLinesInvertedAndDropsAPartialOne) {
  CurrentFaxFile().name = directory_.Write("P.BET", Lines(10, 216, 100));
  ASSERT_EQ(ReadRawBitmap(), 0);
  const FaxFile& fax = CurrentFaxFile();
  EXPECT_EQ(fax.decodedLines, 10);
  EXPECT_EQ(fax.errorLines, 0);
  // Totals are rounded up to a multiple of 32, so 22 fill rows follow the 10 lines.
  EXPECT_EQ(fax.totalLines, 32);
  for (int r = 0; r < 10; ++r) EXPECT_EQ(ImageRow(r, 216), InvertedLine(r, 216)) << r;
  for (int r = 10; r < 32; ++r) EXPECT_EQ(ImageRow(r, 216), FillRow(r, 216)) << r;
}

TEST_F(RawBitmapTest, NormalResolutionPutsLinesInEverySecondRow) {
  CurrentFaxFile().resolution = 0;
  CurrentFaxFile().width = kWidthB4;
  CurrentFaxFile().name = directory_.Write("P.BET", Lines(31, 256));
  ASSERT_EQ(ReadRawBitmap(), 0);
  EXPECT_EQ(CurrentFaxFile().decodedLines, 31);
  EXPECT_EQ(CurrentFaxFile().totalLines, 32);  // in lines, before the completion
  // Line 30 is the first line of logical page 1: rows 1, 3, ... of the image.
  for (int line : {0, 1, 29, 30}) EXPECT_EQ(ImageRow(2 * line + 1, 256), InvertedLine(line, 256));
  EXPECT_EQ(ImageRow(63, 256), FillRow(31, 256));
}

TEST_F(RawBitmapTest, EmptyFileGivesThirtyTwoFillRows) {
  CurrentFaxFile().name = directory_.Write("P.BET", {});
  ASSERT_EQ(ReadRawBitmap(), 0);
  EXPECT_EQ(CurrentFaxFile().decodedLines, 0);
  EXPECT_EQ(CurrentFaxFile().totalLines, 32);
  EXPECT_EQ(ImageRow(0, 216), FillRow(0, 216));
  EXPECT_EQ(ImageRow(31, 216), FillRow(31, 216));
}

TEST_F(RawBitmapTest, StopsAtTheLineLimit) {
  struct Case {
    int16_t resolution;
    int lines, total;
  };
  // Both limits lie below the 3000 lines written; 2936 rounds up to 2944 and 1436 to 1440.
  const Case cases[] = {{1, 2936, 2944}, {0, 1436, 1440}};
  for (const Case& c : cases) {
    CurrentFaxFile().resolution = c.resolution;
    CurrentFaxFile().name = directory_.Write("P.BET", Lines(3000, 216));
    ASSERT_EQ(ReadRawBitmap(), 0);
    EXPECT_EQ(CurrentFaxFile().decodedLines, c.lines);
    EXPECT_EQ(CurrentFaxFile().totalLines, c.total);
  }
  // The last line of the normal page stands in row 2 * 1435 + 1.
  EXPECT_EQ(ImageRow(2871, 216), InvertedLine(1435, 216));
}

TEST_F(RawBitmapTest, MissingFileGivesMinusOne) {
  CurrentFaxFile().name = directory_.path() + "/NONE.BET";
  EXPECT_EQ(ReadRawBitmap(), -1);
}

TEST_F(RawBitmapTest, MappingFailureGoesToTheRecoveryPoint) {
  CurrentFaxFile().name = directory_.Write("P.BET", Lines(100, 216));
  platform::MachineEms().reset(256, 2);  // the store's second mapping fails
  // SetUp opened the store before the reset, so it is opened again; this must succeed for the
  // failure to fall inside the read.
  ASSERT_EQ(store::OpenPageStore(store::kStorePageCount), 1);
  EXPECT_THROW(ReadRawBitmap(), store::MappingFailure);
}

}  // namespace
}  // namespace qob::container
