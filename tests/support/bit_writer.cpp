// Builds hand-made coded streams bit by bit for the decoder's tests.
#include "support/bit_writer.h"

#include <stdexcept>
#include <string>

namespace qob::test {

// Turns readable bit strings into a coded stream by collecting the bits in the encoder's writer,
// and packs them into bytes only when Bytes is called. The appending methods return the writer, so
// calls can be chained.
BitWriter& BitWriter::Put(std::string_view bits) {
  // Collected first and appended at the end, so a bad character throws before the stream has
  // changed.
  std::string stream;
  for (char bit : bits) {
    if (bit == ' ') continue;
    if (bit != '0' && bit != '1') throw std::invalid_argument("bit string: " + std::string(bits));
    stream += bit;
  }
  bits_.Put(stream);
  return *this;
}

BitWriter& BitWriter::Repeat(std::string_view bits, int count) {
  for (int i = 0; i < count; ++i) Put(bits);
  return *this;
}

BitWriter& BitWriter::Eol(int fillZeros) {
  for (int i = 0; i < fillZeros; ++i) bits_.Put(0, 1);
  bits_.PutEol();
  return *this;
}

BitWriter& BitWriter::AlignToByte() {
  bits_.PadToByte();
  return *this;
}

std::vector<uint8_t> BitWriter::Bytes(t4::BitOrder order, uint8_t padByte, int padBit,
                                      size_t padBytes) const {
  // Padding goes into a copy, so the stream can still grow afterwards. With 13 bits, three pad
  // bits complete the second byte.
  t4enc::BitWriter padded = bits_;
  while (padded.BitCount() % 8 != 0) padded.Put(padBit != 0 ? 1 : 0, 1);
  std::vector<uint8_t> bytes = padded.Bytes(
      order == t4::BitOrder::LsbFirst ? t4enc::BitOrder::LsbFirst : t4enc::BitOrder::MsbFirst);
  bytes.insert(bytes.end(), padBytes, padByte);
  return bytes;
}

}  // namespace qob::test
