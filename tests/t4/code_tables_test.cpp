// The lookup tables derived from the T.4 code lists hold exactly the values the
// decoder's design gives for them.
#include "t4/code_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

namespace qob::t4 {
namespace {

// The table index of a bit string written first bit leftmost.
unsigned IndexOf(std::string_view bits) {
  unsigned index = 0;
  for (size_t i = 0; i < bits.size(); ++i) {
    if (bits[i] == '1') index |= 1u << i;
  }
  return index;
}

TEST(CodeTables, SmallTablesHoldTheDesignedValues) {
  EXPECT_EQ(kExtendedMakeupTable,
            (std::array<uint8_t, 16>{0x1C, 0x1D, 0xA1, 0xA5, 0x9F, 0x1E, 0xA3, 0xA7, 0x1C, 0x1D,
                                     0xA2, 0xA6, 0xA0, 0x1E, 0xA4, 0xA8}));
  EXPECT_EQ(kBlackShortTable,
            (std::array<uint8_t, 16>{0xC0, 0x1A, 0x0B, 0x12, 0x34, 0x1A, 0x23, 0x12, 0x80, 0x1A,
                                     0x0B, 0x12, 0x2C, 0x1A, 0x23, 0x12}));
  EXPECT_EQ(kBlackMiddleTable, (std::array<uint8_t, 4>{0x26, 0x1D, 0x22, 0x1D}));
  EXPECT_EQ(kWhiteLongMakeupTable, (std::array<uint8_t, 16>{11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                                            21, 22, 23, 24, 25, 27}));
}

TEST(CodeTables, WhiteCodeTableFollowsTheEntryRules) {
  EXPECT_EQ(kWhiteCodeTable[IndexOf("00000000")], 0x0007);
  EXPECT_EQ(kWhiteCodeTable[IndexOf("00000001")], 0x000F);
  // The eight groups of nine-bit make-up codes, by their shared first 8 bits.
  const std::string_view groups[] = {"01100110", "01101001", "01101010", "01101011",
                                     "01101100", "01101101", "01001100", "01001101"};
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(kWhiteCodeTable[IndexOf(groups[k])], k * 8 + 3) << groups[k];
  }
  // A code of L bits fills every index that begins with it, whatever follows.
  struct Entry {
    std::string_view code;
    uint16_t value;
  };
  const Entry entries[] = {
      {"00110101", 0x0010},  // white 0: r * 256 + L * 2
      {"0111", 0x0208},      // white 2
      {"00110100", 0x3F10},  // white 63
      {"11011", 0x0115},     // make-up 64: (m / 64) * 256 + L * 4 + 1
      {"011000", 0x1A19},    // make-up 1664
      {"01100111", 0x0A21},  // make-up 640
  };
  for (const Entry& entry : entries) {
    const unsigned index = IndexOf(entry.code);
    for (unsigned rest = 0; rest < (256u >> entry.code.size()); ++rest) {
      EXPECT_EQ(kWhiteCodeTable[index | rest << entry.code.size()], entry.value) << entry.code;
    }
  }
}

TEST(CodeTables, BlackLongTableFollowsTheEntryRules) {
  // The 9 bits after 0000.
  EXPECT_EQ(kBlackLongTable[IndexOf("000000010")], 0x0080);  // EOL
  EXPECT_EQ(kBlackLongTable[IndexOf("000000011")], 0x0080);
  EXPECT_EQ(kBlackLongTable[IndexOf("000000000")], 0x00C0);  // twelve zeros or more
  EXPECT_EQ(kBlackLongTable[IndexOf("000000001")], 0x00C0);
  EXPECT_EQ(kBlackLongTable[IndexOf("110111")], 0x0006);     // black 0, 0000110111
  EXPECT_EQ(kBlackLongTable[IndexOf("100")], 0x1403);        // black 10, 0000100
  EXPECT_EQ(kBlackLongTable[IndexOf("001111")], 0x0306);     // make-up 64, 0000001111
  EXPECT_EQ(kBlackLongTable[IndexOf("001100101")], 0x3709);  // make-up 1728
  EXPECT_EQ(kBlackLongTable[IndexOf("00011111")], 0x5108);   // extended make-up 2560
  // Invalid: eight, nine or ten zeros in all and a one, and only those.
  int invalid = 0;
  for (unsigned index = 0; index < 512; ++index) {
    const bool eightToTenZeros =
        (index & 0x1F) == 0x10 || (index & 0x3F) == 0x20 || (index & 0x7F) == 0x40;
    EXPECT_EQ(kBlackLongTable[index] == 0x0040, eightToTenZeros) << index;
    invalid += kBlackLongTable[index] == 0x0040 ? 1 : 0;
  }
  EXPECT_EQ(invalid, 28);
}

TEST(CodeTables, ModeTablesSettleEveryModeCode) {
  for (const ModeCodeWord& code : kModeCodes) {
    if (code.bits.size() < 2) continue;
    const bool afterFourZeros = code.bits.size() > 4;
    const auto& table = afterFourZeros ? kModeAfterFourZeros : kModeAfterZero;
    const std::string_view rest = code.bits.substr(afterFourZeros ? 4 : 1);
    for (unsigned more = 0; more < (8u >> rest.size()); ++more) {
      const ModeStep step = table[IndexOf(rest) | more << rest.size()];
      EXPECT_EQ(step.mode, code.mode) << code.bits;
      EXPECT_EQ(step.length, code.bits.size()) << code.bits;
    }
  }
  EXPECT_EQ(kModeAfterZero[0].mode, ModeCode::Undecided);
  EXPECT_EQ(kModeAfterFourZeros[0].mode, ModeCode::Undecided);
}

}  // namespace
}  // namespace qob::t4
