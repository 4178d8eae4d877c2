// FFF and Let's Beat Fax page headers: the fields they set and the chaining
// of pages, including length fields that would run past 32 bits.
#include "container/page_headers.h"

#include <gtest/gtest.h>

#include "container/fax_file.h"
#include "platform/dos.h"
#include "support/fax_stream.h"

namespace qob::container {
namespace {

namespace dos = platform::dos;
using faxtest::Concat;
using faxtest::TempDirectory;

class PageHeaderTest : public ::testing::Test {
 protected:
  // Writes the file, opens it at `offset` as page `page` and reads the header
  // with `reader`; the handle is left open in handle_.
  int ReadAt(const std::vector<uint8_t>& file, uint32_t offset, int page, int (*reader)(int)) {
    // The tests read the results from this shared FaxFile, so a field that ReadAt does not set
    // keeps its value from an earlier read unless the test sets it.
    FaxFile& fax = CurrentFaxFile();
    fax.name = directory_.Write("PAGE.FAX", file);
    fax.currentPage = static_cast<int16_t>(page);
    // -1 means that no last page is known; a test can then tell whether the reader recorded one.
    fax.lastPage = -1;
    fax.pageOffset[page] = offset;
    // The next page's entry gets a marker that the reader must replace. For the last index there
    // is no next entry, so the marker lands on the page's own; the read still starts at the right
    // place because the seek below uses the argument.
    fax.pageOffset[page + 1 < kPageOffsetCount ? page + 1 : page] = 0xDEAD;
    handle_ = dos::OpenRead(fax.name);
    // EXPECT is used because ASSERT returns without a value, which a function returning int does
    // not allow.
    EXPECT_GE(handle_, 0);
    dos::Seek(handle_, offset, dos::SeekFrom::Start);
    return reader(handle_);
  }
  int64_t Position() { return dos::Seek(handle_, 0, dos::SeekFrom::Current); }
  void TearDown() override {
    if (handle_ >= 0) dos::Close(handle_);
  }

  TempDirectory directory_;
  int handle_ = -1;
};

std::vector<uint8_t> Filler(size_t count) {
  return std::vector<uint8_t>(count, 0xAA);
}

// Bit 0 of a character decides its field, so ' ' (20h) and 'x' (78h) count as 0 just as '0' does,
// and '3' counts as 1.
TEST_F(PageHeaderTest, FffHeaderSetsGeometryCodingAndBitOrder) {
  struct Case {
    const char* header;  // the first six bytes
    int16_t resolution, width, coding, bitOrder;
  };
  const Case cases[] = {
      {"000000", 0, 1728, 0, 0},
      {"1x1x1x", 1, 2048, 1, 1},
      {"00 0300", 0, 1728, 0, 1},  // bit 0 of '3'
      {"00002", 0, 1728, 0, 0},    // '2' has bit 0 clear
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> header = t4enc::FffPageHeader(false, false, false, 0, 0x20);
    // At most six bytes are copied, so the seventh character of "00 0300" is dropped. "00002"
    // replaces five and leaves the sixth as the helper wrote it.
    std::copy(c.header, c.header + std::min<size_t>(strlen(c.header), 6), header.begin());
    ASSERT_EQ(ReadAt(Concat({header, Filler(32)}), 0, 0, ReadFffPageHeader), 1) << c.header;
    const FaxFile& fax = CurrentFaxFile();
    EXPECT_EQ(fax.resolution, c.resolution) << c.header;
    EXPECT_EQ(fax.width, c.width) << c.header;
    EXPECT_EQ(fax.coding, c.coding) << c.header;
    EXPECT_EQ(fax.bitOrder, c.bitOrder) << c.header;
    EXPECT_EQ(Position(), 16);
    // ReadAt overwrites handle_ without closing it, so a test that reads again closes it first.
    // The -1 keeps TearDown from closing it twice.
    dos::Close(handle_);
    handle_ = -1;
  }
}

// The length counts from the start of the page header: 200 + 304 gives 504, inside the file of 616
// bytes, so lastPage stays -1.
TEST_F(PageHeaderTest, FffLengthChainsToTheNextPage) {
  std::vector<uint8_t> file =
      Concat({Filler(200), t4enc::FffPageHeader(true, false, false, 0, 0x130), Filler(400)});
  ASSERT_EQ(ReadAt(file, 200, 3, ReadFffPageHeader), 1);
  EXPECT_EQ(CurrentFaxFile().pageOffset[4], 200u + 0x130);
  EXPECT_EQ(CurrentFaxFile().lastPage, -1);
}

// With no length to add, the next offset is the file's size, 128 + 16 + 77 = 221, which bounds the
// last page's data.
TEST_F(PageHeaderTest, FffLengthZeroIsTheLastPageAndEndsAtTheFileEnd) {
  std::vector<uint8_t> file =
      Concat({Filler(128), t4enc::FffPageHeader(true, false, false, 0, 0), Filler(77)});
  ASSERT_EQ(ReadAt(file, 128, 1, ReadFffPageHeader), 1);
  EXPECT_EQ(CurrentFaxFile().lastPage, 1);
  EXPECT_EQ(CurrentFaxFile().pageOffset[2], file.size());
  EXPECT_EQ(Position(), 128 + 16);  // the length was found without moving
}

// 128 + FFFFFFF0h needs 33 bits, so the offset is held at the largest 32-bit value.
TEST_F(PageHeaderTest, FffLengthPastFourGigabytesStaysPastTheEnd) {
  std::vector<uint8_t> file =
      Concat({Filler(128), t4enc::FffPageHeader(true, false, false, 0, 0xFFFFFFF0), Filler(8)});
  ASSERT_EQ(ReadAt(file, 128, 0, ReadFffPageHeader), 1);
  // Not wrapped back to offset 112, which would lead into the file again.
  EXPECT_EQ(CurrentFaxFile().pageOffset[1], 0xFFFFFFFFu);
}

// A header takes 16 bytes and the file has 26, so starting at 11 leaves 15, one too few, and the
// reader returns 0.
TEST_F(PageHeaderTest, ShortOrOutOfRangeHeadersAreRefused) {
  std::vector<uint8_t> header = t4enc::FffPageHeader(true, false, false, 0, 0x20);
  EXPECT_EQ(ReadAt(Concat({Filler(10), header}), 11, 0, ReadFffPageHeader), 0);
  dos::Close(handle_);
  EXPECT_EQ(
      ReadAt(Concat({Filler(10), t4enc::BtfPageHeader(true, 1728, 0)}), 11, 0, ReadBtfPageHeader),
      0);
  dos::Close(handle_);
  // Page 99 has no entry for a page after it.
  EXPECT_EQ(ReadAt(Concat({header, Filler(16)}), 0, kPageOffsetCount - 1, ReadFffPageHeader), 0);
}

// Coding and bit order start as the opposite of what is expected, so the test fails if the reader
// leaves them alone. The next page is at 16 + 10 = 26, since this length leaves out the header.
TEST_F(PageHeaderTest, BtfHeaderIsMhMostSignificantBitFirst) {
  FaxFile& fax = CurrentFaxFile();
  fax.coding = 1;
  fax.bitOrder = 0;
  std::vector<uint8_t> header = t4enc::BtfPageHeader(false, 1728, 10);
  header[2] = 0x00;
  header[3] = 0x01;  // 0100h: any non-zero value is fine
  ASSERT_EQ(ReadAt(Concat({header, Filler(100)}), 0, 0, ReadBtfPageHeader), 1);
  EXPECT_EQ(fax.resolution, 1);
  EXPECT_EQ(fax.width, 1728);
  EXPECT_EQ(fax.coding, 0);
  EXPECT_EQ(fax.bitOrder, 1);
  EXPECT_EQ(fax.pageOffset[1], 26u);
  EXPECT_EQ(fax.lastPage, -1);
  EXPECT_EQ(Position(), 16);
}

// The next offset is 60 + 16 + the data length. With 49 it is 125, one byte short of the file's
// end at 126, so another page may follow; from 50 on the page is the last.
TEST_F(PageHeaderTest, BtfPageReachingTheFileEndIsTheLast) {
  struct Case {
    uint32_t dataLength;
    bool last;
    uint32_t next;
  };
  // The page starts at 60 and the file is 60 + 16 + 50 bytes long.
  const Case cases[] = {
      {49, false, 125},
      {50, true, 126},
      {51, true, 127},
      {0xFFFFFFF0, true, 0xFFFFFFFF},  // would wrap to 60 and repeat this page
      {0xFFFFFFFF, true, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file = Concat(
        {t4enc::BtfFileHeader(60), t4enc::BtfPageHeader(true, 1728, c.dataLength), Filler(50)});
    ASSERT_EQ(ReadAt(file, 60, 2, ReadBtfPageHeader), 1);
    EXPECT_EQ(CurrentFaxFile().lastPage, c.last ? 2 : -1) << c.dataLength;
    EXPECT_EQ(CurrentFaxFile().pageOffset[3], c.next) << c.dataLength;
    dos::Close(handle_);
    handle_ = -1;
  }
}

// Widths round up to a multiple of 32, so 1 gives 32 and 1001 gives 1024. For 0 and for widths
// above 2048 the store width stays 2048, while CodedLineWidth still returns the header's own
// number.
TEST_F(PageHeaderTest, BtfWidthsBecomeWholeStoreRows) {
  struct Case {
    uint16_t width;
    int16_t storeWidth;  // FaxFile.width afterwards (starting from 2048)
  };
  const Case cases[] = {
      {1728, 1728}, {2048, 2048}, {1, 32},   {8, 32},      {1000, 1024},
      {1001, 1024}, {2047, 2048}, {0, 2048}, {2049, 2048}, {65535, 2048},
  };
  for (const Case& c : cases) {
    CurrentFaxFile().format = FaxFormat::LetsBeatFax;
    CurrentFaxFile().width = 2048;
    ASSERT_EQ(ReadAt(Concat({t4enc::BtfPageHeader(true, c.width, 4), Filler(4)}), 0, 0,
                     ReadBtfPageHeader),
              1);
    EXPECT_EQ(CurrentFaxFile().width, c.storeWidth) << c.width;
    EXPECT_EQ(CodedLineWidth(), c.width);
    dos::Close(handle_);
    handle_ = -1;
  }
  // The last case left a header width of 65535 and a store width of 2048. Under the Fff format
  // CodedLineWidth must give the store width, not the width kept from the other format.
  CurrentFaxFile().format = FaxFormat::Fff;
  EXPECT_EQ(CodedLineWidth(), 2048);
}

}  // namespace
}  // namespace qob::container
