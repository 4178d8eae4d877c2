// The EOL searches of the bit reader. They look at whole bytes: a zero byte
// adds eight zeros, any other byte ends the count at its first one bit or
// restarts it after its last one.
#include "t4/bit_reader.h"

#include <bit>

namespace qob::t4 {
namespace {

constexpr int kEolZeros = 11;

uint32_t StreamByte(const uint8_t* window, BitOrder order, uint32_t index) {
  const uint8_t byte = window[index];
  return order == BitOrder::MsbFirst ? kBitReversal[byte] : byte;
}

// Skips zero bits from the byte after byteIndex to the next one bit: the bit
// offset just past it, or kNoEolHere at the window's end.
uint32_t SkipZerosAfter(const uint8_t* window, BitOrder order, uint32_t byteIndex) {
  for (;;) {
    ++byteIndex;
    if (byteIndex >= kSearchWindowBytes) return kNoEolHere;
    const uint32_t bits = StreamByte(window, order, byteIndex);
    if (bits != 0) return byteIndex * 8 + std::countr_zero(bits) + 1;
  }
}

// The search of both: with anywhere false a one bit before the eleventh zero
// ends it without an EOL.
uint32_t SearchEolFrom(const uint8_t* window, BitOrder order, uint32_t bitOffset, bool anywhere) {
  uint32_t byteIndex = bitOffset >> 3;
  if (byteIndex >= kSearchWindowBytes) return kNoEolHere;
  uint32_t firstBit = bitOffset & 7;  // the first bit of this byte that counts
  int zeros = 0;
  for (;;) {
    const uint32_t bits = StreamByte(window, order, byteIndex) >> firstBit;
    const int counted = 8 - static_cast<int>(firstBit);
    if (bits == 0) {
      // Eleven zeros reached within this byte: the EOL ends at the next one bit.
      if (zeros + counted >= kEolZeros) return SkipZerosAfter(window, order, byteIndex);
      zeros += counted;
    } else {
      const int leading = std::countr_zero(bits);
      if (zeros + leading >= kEolZeros) return byteIndex * 8 + firstBit + leading + 1;
      if (!anywhere) return kNoEolHere;
      // The count starts again after the byte's last one bit.
      zeros = counted - std::bit_width(bits);
    }
    ++byteIndex;
    if (byteIndex >= kSearchWindowBytes) return kNoEolHere;
    firstBit = 0;
  }
}

}  // namespace

uint32_t FindEolFrom(const uint8_t* window, BitOrder order, uint32_t bitOffset) {
  return SearchEolFrom(window, order, bitOffset, true);
}

uint32_t TakeEolFrom(const uint8_t* window, BitOrder order, uint32_t bitOffset) {
  // Most EOLs end within the next eight bytes: then the first one bit there
  // decides, if it lies inside the window.
  const uint32_t byteIndex = bitOffset >> 3;
  if (byteIndex < kSearchWindowBytes) {
    uint64_t word = LoadLittleEndian64(window + byteIndex);
    if (order == BitOrder::MsbFirst) word = ReverseBitsOfEachByte(word);
    word >>= bitOffset & 7;
    if (word != 0) {
      const uint32_t zeros = static_cast<uint32_t>(std::countr_zero(word));
      const uint32_t one = bitOffset + zeros;
      if ((one >> 3) < kSearchWindowBytes) return zeros >= kEolZeros ? one + 1 : kNoEolHere;
    }
  }
  return SearchEolFrom(window, order, bitOffset, false);
}

}  // namespace qob::t4
