// The row writer and the row reader: where lines and fill rows land, the
// carry row, and when each maps a logical page (counted by making the n-th
// mapping of the run fail).
#include "store/page_rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/ems.h"
#include "platform/machine.h"

namespace qob::store {
namespace {

constexpr int kRowBytes = 216;

class PageRowsTest : public ::testing::Test {
 protected:
  // failMapAt: the mapping of the run that fails (0: none); opening the
  // store maps nothing.
  void OpenStore(int failMapAt = 0) {
    platform::MachineEms().reset(256, failMapAt);
    ASSERT_EQ(OpenPageStore(kStorePageCount), 1);
  }
  void TearDown() override { ClosePageStore(); }

  // Every byte of every logical page set to `value`, through MapPage, which
  // counts as mappings too: done before a count starts.
  static void FillStore(uint8_t value) {
    for (int page = 0; page < kStorePageCount; ++page) {
      std::memset(MapPage(page), value, kStorePageBytes);
    }
  }
  static std::vector<uint8_t> Row(int row) {
    const uint8_t* start = MapRowOrAbort(row, kRowBytes);
    return {start, start + kRowBytes};
  }
  static std::vector<uint8_t> Bytes(uint8_t value) {
    return std::vector<uint8_t>(kRowBytes, value);
  }

  platform::FreshMachine machine_;
};

TEST_F(PageRowsTest, LinesFillTheRowsInOrderAndCarryTheLastRowOfALogicalPage) {
  OpenStore();
  FillStore(0xEE);
  RowWriter rows(kRowBytes, 1);
  for (int line = 0; line < 61; ++line) {
    std::memset(rows.Row(), line, kRowBytes);
    rows.Advance(RowCarry::LastRow);
  }
  for (int row : {0, 59, 60}) EXPECT_EQ(Row(row), Bytes(uint8_t(row))) << row;
  // Slot 0 of logical page 1 holds row 59, the reference row of row 60.
  const uint8_t* page1 = MapPageOrAbort(1);
  EXPECT_EQ(std::vector<uint8_t>(page1, page1 + kRowBytes), Bytes(59));
  // Slot 0 of logical page 0 is nobody's.
  const uint8_t* page0 = MapPageOrAbort(0);
  EXPECT_EQ(page0[0], 0xEE);
}

TEST_F(PageRowsTest, WithoutTheCarryTheCarrySlotStaysAsItWas) {
  OpenStore();
  FillStore(0xEE);
  RowWriter rows(kRowBytes, 1);
  for (int line = 0; line < 61; ++line) {
    std::memset(rows.Row(), line, kRowBytes);
    rows.Advance();
  }
  EXPECT_EQ(Row(60), Bytes(60));
  EXPECT_EQ(MapPageOrAbort(1)[0], 0xEE);
}

TEST_F(PageRowsTest, AtNormalResolutionALineStandsInTheSecondRowOfItsPair) {
  OpenStore();
  FillStore(0xEE);
  RowWriter rows(kRowBytes, 2);
  for (int line = 0; line < 31; ++line) {
    std::memset(rows.Row(), line, kRowBytes);
    EXPECT_EQ(rows.RowAbove(), rows.Row() - kRowBytes);
    rows.Advance();
  }
  EXPECT_EQ(Row(0), Bytes(0xEE));
  EXPECT_EQ(Row(1), Bytes(0));
  EXPECT_EQ(Row(59), Bytes(29));
  EXPECT_EQ(Row(61), Bytes(30));  // slot 2 of logical page 1
}

TEST_F(PageRowsTest, FillRowsReachTheNextMultipleOf32Lines) {
  struct Case {
    int rowsPerLine;
    int lines;
    int total;
  };
  const Case cases[] = {{1, 0, 32}, {1, 100, 128}, {1, 128, 160}, {2, 100, 128}};
  for (const Case& c : cases) {
    OpenStore();
    FillStore(0xEE);
    RowWriter rows(kRowBytes, c.rowsPerLine);
    for (int line = 0; line < c.lines; ++line) rows.Advance();
    EXPECT_EQ(rows.AddFillRows(c.lines), c.total) << c.lines;
    for (int line = c.lines; line < c.total; ++line) {
      const int row = line * c.rowsPerLine + c.rowsPerLine - 1;
      EXPECT_EQ(Row(row), Bytes(line % 2 == 0 ? 0x55 : 0x00)) << c.lines << " row " << row;
    }
    EXPECT_EQ(Row(c.total * c.rowsPerLine), Bytes(0xEE)) << c.lines;
    ClosePageStore();
  }
}

TEST_F(PageRowsTest, SingleRowsAfterPairsStartAboveTheLineAfterTheLast) {
  for (int pairs : {10, 30}) {
    OpenStore();
    FillStore(0xEE);
    RowWriter rows(kRowBytes, 2);
    for (int line = 0; line < pairs; ++line) rows.Advance();
    rows.ContinueInSingleRows();
    EXPECT_EQ(rows.AddFillRows(2 * pairs), 2 * pairs + 32 - 2 * pairs % 32);
    EXPECT_EQ(Row(2 * pairs), Bytes(0x55)) << pairs;
    EXPECT_EQ(Row(2 * pairs + 1), Bytes(0x00)) << pairs;
    EXPECT_EQ(Row(2 * pairs - 1), Bytes(0xEE)) << pairs;
    ClosePageStore();
  }
}

TEST_F(PageRowsTest, TheWriterMapsTheNextLogicalPageAsSoonAsSlot60IsTaken) {
  OpenStore(2);  // the writer maps page 0 first; page 1 is the second mapping
  RowWriter rows(kRowBytes, 1);
  for (int line = 0; line < 59; ++line) rows.Advance();
  EXPECT_THROW(rows.Advance(), MappingFailure);
}

TEST_F(PageRowsTest, TheReaderMapsOnlyWhereAWalkCrossesALogicalPage) {
  for (bool upwards : {false, true}) {
    // 180 mappings write the rows; the walk over their three logical pages
    // makes three more, and the next is the one that fails.
    OpenStore(180 + 4);
    for (int row = 0; row < 180; ++row) std::memset(MapRowOrAbort(row, kRowBytes), row, kRowBytes);
    RowReader reader(kRowBytes);
    for (int i = 0; i < 180; ++i) {
      const int row = upwards ? 179 - i : i;
      ASSERT_EQ(reader.Row(row)[kRowBytes - 1], uint8_t(row)) << row;
    }
    EXPECT_THROW(reader.Row(upwards ? 180 : 0), MappingFailure) << upwards;
    ClosePageStore();
  }
}

}  // namespace
}  // namespace qob::store
