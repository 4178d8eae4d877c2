// The bit-level tests' stream writer: code words are appended as bit strings
// in stream order and come out as bytes in either bit order, followed by
// padding large enough for a whole search window. The bits are kept by the
// encoder's bit writer of tools/t4enc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "t4/bit_reader.h"
#include "t4enc/t4enc.h"

namespace qob::test {

class BitWriter {
 public:
  // Appends bits written first-bit-leftmost, such as "0000 0000 0001"; spaces
  // are ignored, any other character than 0, 1 and space is a test error.
  BitWriter& Put(std::string_view bits);

  // Appends the same bits count times.
  BitWriter& Repeat(std::string_view bits, int count);

  // Appends fillZeros zero bits and an EOL (eleven zeros and a one).
  BitWriter& Eol(int fillZeros = 0);

  // Appends zero bits up to the next byte boundary.
  BitWriter& AlignToByte();

  size_t bitCount() const { return bits_.BitCount(); }

  // The stream as bytes in the given order: a last partial byte is completed
  // with padBit, then padBytes bytes of padByte follow (by default enough for a
  // search window that starts at the stream's last byte).
  std::vector<uint8_t> Bytes(t4::BitOrder order, uint8_t padByte = 0xFF, int padBit = 1,
                             size_t padBytes = t4::kReadableSlackBytes + 64) const;

 private:
  t4enc::BitWriter bits_;
};

}  // namespace qob::test
