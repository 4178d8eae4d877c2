// The page store's allocation, mapping, row layout and the failing mapping.
#include "store/page_store.h"

#include <gtest/gtest.h>

#include "platform/ems.h"
#include "platform/machine.h"

namespace qob::store {
namespace {

// Checks the page store against a fresh machine's expanded memory, whose size and failing mapping
// the tests set through reset before they open the store.
class PageStoreTest : public ::testing::Test {
 protected:
  void TearDown() override { ClosePageStore(); }

  platform::FreshMachine machine_;
};

TEST_F(PageStoreTest, OpensMapsAndKeepsEachLogicalPage) {
  ASSERT_EQ(OpenPageStore(kStorePageCount), 1);
  for (int page = 0; page < kStorePageCount; ++page) MapPageOrAbort(page)[100] = uint8_t(page);
  // Reading back in the opposite order to writing means that pages are mapped again in between, so
  // the bytes must survive being mapped out.
  for (int page = kStorePageCount - 1; page >= 0; --page) EXPECT_EQ(MapPage(page)[100], page);
  EXPECT_EQ(MapPage(kStorePageCount), nullptr);
  EXPECT_EQ(ClosePageStore(), 1);
}

// A logical page holds 60 rows in slots 1 to 60: row 59 is in slot 60 of page 0, and row 60 starts
// page 1 in slot 1, at offset 216.
TEST_F(PageStoreTest, RowLayoutPutsSlotZeroAsideForTheCarryRow) {
  EXPECT_EQ(RowStorePage(59), 0);
  EXPECT_EQ(RowOffset(59, 216), 60 * 216);
  EXPECT_EQ(RowStorePage(60), 1);
  EXPECT_EQ(RowOffset(60, 216), 216);
  // 61 slots of the widest rows fit a logical page.
  EXPECT_LE(61 * 256, kStorePageBytes);
}

TEST_F(PageStoreTest, RefusesWithoutEnoughExpandedMemory) {
  platform::MachineEms().reset(49, 0);
  EXPECT_EQ(OpenPageStore(kStorePageCount), 0);
  platform::MachineEms().reset(0, 0);
  EXPECT_EQ(OpenPageStore(kStorePageCount), 0);
}

TEST_F(PageStoreTest, TheNthMappingFailsWithTheStoresOwnException) {
  platform::MachineEms().reset(256, 3);
  ASSERT_EQ(OpenPageStore(kStorePageCount), 1);
  EXPECT_NE(MapPage(0), nullptr);
  EXPECT_NE(MapPage(1), nullptr);
  EXPECT_THROW(MapPageOrAbort(2), MappingFailure);
  // Only the third mapping fails; the fourth, of the same page, succeeds.
  EXPECT_NE(MapPage(2), nullptr);
}

}  // namespace
}  // namespace qob::store
