// The coded-data refill: loads, kept line tails, page limits, the end of the
// data and the stopper sequences.
#include "container/coded_data.h"

#include <gtest/gtest.h>

#include "container/fax_file.h"
#include "platform/dos.h"
#include "support/fax_stream.h"

namespace qob::container {
namespace {

namespace dos = platform::dos;
using faxtest::TempDirectory;

std::vector<uint8_t> Numbered(size_t count) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

class CodedDataTest : public ::testing::Test {
 protected:
  void Open(const std::vector<uint8_t>& file) {
    contents_ = file;
    handle_ = dos::OpenRead(directory_.Write("DATA.FAX", file));
    ASSERT_GE(handle_, 0);
    CurrentFaxFile().coding = 0;
    CurrentFaxFile().bitOrder = 0;
  }
  int64_t Position() { return dos::Seek(handle_, 0, dos::SeekFrom::Current); }
  // The buffer's bytes [from, from + count) equal the file's from `fileOffset`.
  void ExpectBufferHolds(size_t from, size_t fileOffset, size_t count) {
    const uint8_t* buffer = CodedData().data();
    for (size_t i = 0; i < count; ++i) {
      ASSERT_EQ(buffer[from + i], contents_[fileOffset + i]) << "buffer byte " << from + i;
    }
  }
  std::vector<uint8_t> BufferBytes(size_t from, size_t count) {
    return {CodedData().begin() + static_cast<long>(from),
            CodedData().begin() + static_cast<long>(from + count)};
  }
  void TearDown() override {
    if (handle_ >= 0) dos::Close(handle_);
  }

  TempDirectory directory_;
  std::vector<uint8_t> contents_;
  int handle_ = -1;
};

TEST_F(CodedDataTest, StopperFollowsCodingAndBitOrder) {
  struct Case {
    int16_t coding, bitOrder;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {0, 0, {0x00, 0x00, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80}},
      {0, 1, {0x00, 0x00, 0x00, 0x10, 0x01, 0x00, 0x10, 0x01, 0x00, 0x10, 0x01}},
      {1, 0, {0x00, 0x00, 0x00, 0x18, 0x00, 0x03, 0x60, 0x00, 0x0C, 0x80, 0x01, 0x30}},
      {1, 1, {0x00, 0x00, 0x00, 0x18, 0x00, 0xC0, 0x06, 0x00, 0x30, 0x01, 0x80, 0x0C}},
  };
  for (const Case& c : cases) {
    CurrentFaxFile().coding = c.coding;
    CurrentFaxFile().bitOrder = c.bitOrder;
    std::vector<uint8_t> area(16, 0xEE);
    AppendStopper(area.data());
    std::vector<uint8_t> expected = c.bytes;
    expected.resize(16, 0xEE);  // nothing written past the sequence
    EXPECT_EQ(area, expected) << "coding " << c.coding << " bitOrder " << c.bitOrder;
  }
}

TEST_F(CodedDataTest, StopperIsSixEolCodesAfterFill) {
  // MH: an EOL after 16 fill bits and five more; MR: the same with a 1 tag
  // bit after each EOL, after 16 fill bits as well.
  for (int16_t bitOrder : {0, 1}) {
    CurrentFaxFile().bitOrder = bitOrder;
    CurrentFaxFile().coding = 0;
    std::vector<uint8_t> mh(11);
    AppendStopper(mh.data());
    EXPECT_EQ(mh, faxtest::FaxStream().Eol(16).Rtc(5).Bytes(bitOrder));
    CurrentFaxFile().coding = 1;
    std::vector<uint8_t> mr(12);
    AppendStopper(mr.data());
    EXPECT_EQ(mr, faxtest::FaxStream().Eol(16).Bits("1").Rtc(5, true).Bytes(bitOrder));
  }
}

TEST_F(CodedDataTest, FirstLoadReadsUpTo32768BytesAndAppendsTheStopper) {
  Open(Numbered(40000));
  CodedBit end = RefillCodedData(handle_, 0, 0, 0, kNoPageLimit);
  EXPECT_EQ(end, 32768u * 8);
  ExpectBufferHolds(0, 0, 32768);
  EXPECT_EQ(BufferBytes(32768, 3), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(CodedDataRefillState().remainingBytes, kNoPageLimit);
  EXPECT_FALSE(CodedDataRefillState().endOfData);
}

TEST_F(CodedDataTest, RefillKeepsTheLineFromItsFirstByte) {
  Open(Numbered(40000));
  ASSERT_EQ(RefillCodedData(handle_, 0, 0, 0, kNoPageLimit), 32768u * 8);
  // The line starts at bit 5 of byte 30000: 2768 bytes are kept, 7232 read.
  CodedBit end = RefillCodedData(handle_, 0, 32768 * 8, 30000 * 8 + 5, 0);
  EXPECT_EQ(end, (2768u + 7232u) * 8);
  ExpectBufferHolds(0, 30000, 10000);
  EXPECT_TRUE(CodedDataRefillState().endOfData);  // asked 30000, got 7232
  EXPECT_EQ(BufferBytes(10000, 4), (std::vector<uint8_t>{0, 0, 0, 0x08}));
  // The next refill reads nothing and returns 0.
  int64_t before = Position();
  EXPECT_EQ(RefillCodedData(handle_, 0, end, 9000 * 8, 0), 0u);
  EXPECT_EQ(Position(), before);
}

TEST_F(CodedDataTest, BufferStartIsAnyMultipleOfEight) {
  Open(Numbered(1000));
  const CodedBit start = 0x1000;
  CodedBit end = RefillCodedData(handle_, start, start, start, kNoPageLimit);
  EXPECT_EQ(end, start + 1000 * 8);
  ExpectBufferHolds(0, 0, 1000);
}

TEST_F(CodedDataTest, PageLimitBoundsTheBytesRead) {
  Open(Numbered(50000));
  dos::Seek(handle_, 100, dos::SeekFrom::Start);
  // A page of 40000 bytes: a full load, then the remaining 7232.
  ASSERT_EQ(RefillCodedData(handle_, 0, 0, 0, 40000), 32768u * 8);
  EXPECT_EQ(CodedDataRefillState().remainingBytes, 40000u - 32768);
  CodedBit end = RefillCodedData(handle_, 0, 32768 * 8, 32668 * 8, 0);
  EXPECT_EQ(end, (100u + 7232) * 8);
  ExpectBufferHolds(0, 100 + 32668, 7332);
  EXPECT_EQ(CodedDataRefillState().remainingBytes, 0u);
  EXPECT_FALSE(CodedDataRefillState().endOfData);
  EXPECT_EQ(RefillCodedData(handle_, 0, end, 10, 0), 0u);
  EXPECT_EQ(Position(), 100 + 40000);
  // A new page starts afresh.
  EXPECT_EQ(RefillCodedData(handle_, 0, 0, 0, 16), 16u * 8);
  ExpectBufferHolds(0, 40100, 16);
}

TEST_F(CodedDataTest, NoDataAtAllOrALineLongerThanTheBufferGivesZero) {
  Open(Numbered(40000));
  ASSERT_EQ(RefillCodedData(handle_, 0, 0, 0, kNoPageLimit), 32768u * 8);
  // The line began at the buffer's first byte: nothing can be added.
  int64_t before = Position();
  EXPECT_EQ(RefillCodedData(handle_, 0, 32768 * 8, 3, 0), 0u);
  EXPECT_EQ(Position(), before);
  dos::Seek(handle_, 0, dos::SeekFrom::End);
  EXPECT_EQ(RefillCodedData(handle_, 0, 0, 0, kNoPageLimit), 0u);
}

TEST_F(CodedDataTest, PositionsOutsideTheDataMoveNothingOutsideTheBuffer) {
  Open(Numbered(70000));
  struct Case {
    CodedBit bufferStart, validEnd, lineStart;
  };
  // Under the sanitizers these show that no byte outside the buffer is read
  // or written whatever the positions.
  const Case cases[] = {
      {0, 0xFFFFFFF8, 0},     // valid end far past the buffer
      {0, 100 * 8, 200 * 8},  // line start past the valid end
      {800, 100 * 8, 0},      // positions before the buffer start
      {0, 0xFFFFFFFF, 0xFFFFFFF0},
  };
  for (const Case& c : cases) {
    ASSERT_NE(RefillCodedData(handle_, c.bufferStart, c.bufferStart, c.bufferStart, kNoPageLimit),
              0u);
    CodedBit end = RefillCodedData(handle_, c.bufferStart, c.validEnd, c.lineStart, 0);
    EXPECT_LE(end - c.bufferStart, 32768u * 8);
    dos::Seek(handle_, 0, dos::SeekFrom::Start);
  }
}

}  // namespace
}  // namespace qob::container
