// The byte-order helpers: numbers from bytes either way round, and the bit
// reversal of bytes, by the table and a word at a time.
#include "platform/byte_order.h"

#include <gtest/gtest.h>

namespace qob::platform {
namespace {

TEST(ByteOrder, NumbersReadTheirBytesInTheirOrder) {
  const uint8_t bytes[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  EXPECT_EQ(LoadBigEndian16(bytes), 0x0102);
  EXPECT_EQ(LoadLittleEndian16(bytes), 0x0201);
  EXPECT_EQ(LoadBigEndian32(bytes), 0x01020304u);
  EXPECT_EQ(LoadLittleEndian32(bytes), 0x04030201u);
  EXPECT_EQ(LoadBigEndian64(bytes), 0x0102030405060708u);
  EXPECT_EQ(LoadLittleEndian64(bytes), 0x0807060504030201u);
  uint8_t stored[8];
  StoreLittleEndian64(stored, 0x0807060504030201u);
  EXPECT_EQ(LoadBigEndian64(stored), 0x0102030405060708u);
}

TEST(ByteOrder, BitReversalReversesEveryByteByTableAndByWord) {
  for (unsigned i = 0; i < 256; ++i) {
    unsigned reversed = 0;
    for (unsigned bit = 0; bit < 8; ++bit) reversed |= ((i >> bit) & 1u) << (7 - bit);
    EXPECT_EQ(kBitReversal[i], reversed) << i;
    // The same byte in every position of a word.
    EXPECT_EQ(ReverseBitsOfEachByte(0x0101010101010101u * i), 0x0101010101010101u * reversed) << i;
  }
}

}  // namespace
}  // namespace qob::platform
