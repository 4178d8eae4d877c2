// Bytes in memory order read and written as big-endian or little-endian
// numbers, whatever the host's own order, and the bits of bytes in reverse
// order: the word-at-a-time loops of the decoder and the page view load page
// and coded bytes through these, the readers of either bit order of coded
// data and the mirrored views turn bytes round with them.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace qob::platform {

// The word with its eight bytes in reverse order (compilers make this one
// instruction).
constexpr uint64_t ReverseBytes(uint64_t word) {
  word = (word >> 8 & 0x00FF00FF00FF00FF) | (word & 0x00FF00FF00FF00FF) << 8;
  word = (word >> 16 & 0x0000FFFF0000FFFF) | (word & 0x0000FFFF0000FFFF) << 16;
  return word >> 32 | word << 32;
}
static_assert(ReverseBytes(0x0102030405060708) == 0x0807060504030201);

// Eight bytes as a little-endian number: the first byte in the low bits.
inline uint64_t LoadLittleEndian64(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = ReverseBytes(word);
  return word;
}

// Eight bytes as a big-endian number: the first byte in the top bits.
inline uint64_t LoadBigEndian64(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = ReverseBytes(word);
  return word;
}

// A number stored as eight little-endian bytes.
inline void StoreLittleEndian64(uint8_t* bytes, uint64_t word) {
  if constexpr (std::endian::native == std::endian::big) word = ReverseBytes(word);
  std::memcpy(bytes, &word, sizeof word);
}

// A number stored as eight big-endian bytes.
inline void StoreBigEndian64(uint8_t* bytes, uint64_t word) {
  if constexpr (std::endian::native == std::endian::little) word = ReverseBytes(word);
  std::memcpy(bytes, &word, sizeof word);
}

inline uint32_t LoadBigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint32_t LoadLittleEndian32(const uint8_t* p) {
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
inline uint16_t LoadBigEndian16(const uint8_t* p) {
  return uint16_t(p[0] << 8 | p[1]);
}
inline uint16_t LoadLittleEndian16(const uint8_t* p) {
  return uint16_t(p[1] << 8 | p[0]);
}

// Entry i is i with its eight bits in reverse order (bit 0 and bit 7
// exchanged, and so on).
inline constexpr std::array<uint8_t, 256> kBitReversal = [] {
  std::array<uint8_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned reversed = 0;
    for (unsigned bit = 0; bit < 8; ++bit) reversed |= ((i >> bit) & 1u) << (7 - bit);
    table[i] = static_cast<uint8_t>(reversed);
  }
  return table;
}();
static_assert(kBitReversal[0x01] == 0x80 && kBitReversal[0x0F] == 0xF0 &&
              kBitReversal[0xA5] == 0xA5 && kBitReversal[0x18] == 0x18);

// Every byte of the word with its eight bits in reverse order, as the bit
// reversal table gives them.
constexpr uint64_t ReverseBitsOfEachByte(uint64_t word) {
  word = (word >> 1 & 0x5555555555555555) | (word & 0x5555555555555555) << 1;
  word = (word >> 2 & 0x3333333333333333) | (word & 0x3333333333333333) << 2;
  return (word >> 4 & 0x0F0F0F0F0F0F0F0F) | (word & 0x0F0F0F0F0F0F0F0F) << 4;
}
static_assert(ReverseBitsOfEachByte(0x01020408102040F0) == 0x804020100804020F);
static_assert(ReverseBitsOfEachByte(0xA5C3) == 0xA5C3 && ReverseBitsOfEachByte(0x06) == 0x60);

}  // namespace qob::platform
