// Builds hand-made coded streams bit by bit for the decoder's tests.
#include "support/bit_writer.h"

#include <stdexcept>
#include <string>

namespace qob::test {

BitWriter& BitWriter::Put(std::string_view bits) {
  for (char bit : bits) {
    if (bit == ' ') continue;
    if (bit != '0' && bit != '1') throw std::invalid_argument("bit string: " + std::string(bits));
    bits_.push_back(bit == '1');
  }
  return *this;
}

BitWriter& BitWriter::Repeat(std::string_view bits, int count) {
  for (int i = 0; i < count; ++i) Put(bits);
  return *this;
}

BitWriter& BitWriter::Eol(int fillZeros) {
  bits_.insert(bits_.end(), static_cast<size_t>(fillZeros), false);
  return Put("000000000001");
}

BitWriter& BitWriter::AlignToByte() {
  while (bits_.size() % 8 != 0) bits_.push_back(false);
  return *this;
}

std::vector<uint8_t> BitWriter::Bytes(t4::BitOrder order, uint8_t padByte, int padBit,
                                      size_t padBytes) const {
  std::vector<bool> bits = bits_;
  while (bits.size() % 8 != 0) bits.push_back(padBit != 0);
  std::vector<uint8_t> bytes(bits.size() / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i) {
    if (!bits[i]) continue;
    const unsigned bit = static_cast<unsigned>(i % 8);
    bytes[i / 8] |=
        static_cast<uint8_t>(order == t4::BitOrder::LsbFirst ? 1u << bit : 0x80u >> bit);
  }
  bytes.insert(bytes.end(), padBytes, padByte);
  return bytes;
}

}  // namespace qob::test
