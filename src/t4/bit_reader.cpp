// The EOL searches and the code readers of the bit reader. The searches look at
// whole bytes: a zero byte adds eight zeros, any other byte ends the count at its
// first one bit or restarts it after its last one.
#include "t4/bit_reader.h"

#include <bit>

namespace qob::t4 {
namespace {

constexpr int kEolZeros = 11;
// An EOL is eleven zeros and a one; after a code reader meets one it stands on
// these last twelve bits.
constexpr uint32_t kEolBits = 12;

}  // namespace

bool BitReader::SkipZerosAfter(uint32_t byteIndex) {
  for (;;) {
    ++byteIndex;
    if (byteIndex >= kSearchWindowBytes) return false;
    const uint32_t bits = StreamByte(byteIndex);
    if (bits != 0) {
      bitOffset_ = byteIndex * 8 + std::countr_zero(bits) + 1;
      return true;
    }
  }
}

bool BitReader::FindNextEol() {
  uint32_t byteIndex = bitOffset_ >> 3;
  if (byteIndex >= kSearchWindowBytes) return false;
  uint32_t firstBit = bitOffset_ & 7;  // the first bit of this byte that counts
  int zeros = 0;
  for (;;) {
    const uint32_t bits = StreamByte(byteIndex) >> firstBit;
    const int counted = 8 - static_cast<int>(firstBit);
    if (bits == 0) {
      // Eleven zeros reached within this byte: the EOL ends at the next one bit.
      if (zeros + counted >= kEolZeros) return SkipZerosAfter(byteIndex);
      zeros += counted;
    } else {
      const int leading = std::countr_zero(bits);
      if (zeros + leading >= kEolZeros) {
        bitOffset_ = byteIndex * 8 + firstBit + leading + 1;
        return true;
      }
      // The count starts again after the byte's last one bit.
      zeros = counted - std::bit_width(bits);
    }
    ++byteIndex;
    if (byteIndex >= kSearchWindowBytes) return false;
    firstBit = 0;
  }
}

bool BitReader::TakeEolHere() {
  uint32_t byteIndex = bitOffset_ >> 3;
  if (byteIndex >= kSearchWindowBytes) return false;
  uint32_t firstBit = bitOffset_ & 7;
  int zeros = 0;
  for (;;) {
    const uint32_t bits = StreamByte(byteIndex) >> firstBit;
    const int counted = 8 - static_cast<int>(firstBit);
    if (bits == 0) {
      if (zeros + counted >= kEolZeros) return SkipZerosAfter(byteIndex);
      zeros += counted;
    } else {
      // A one bit before the eleventh zero: no EOL here.
      const int leading = std::countr_zero(bits);
      if (zeros + leading < kEolZeros) return false;
      bitOffset_ = byteIndex * 8 + firstBit + leading + 1;
      return true;
    }
    ++byteIndex;
    if (byteIndex >= kSearchWindowBytes) return false;
    firstBit = 0;
  }
}

DecodeResult BitReader::SearchEol(DecodeResult found) {
  if (!FindNextEol()) return kNoEolFound;
  GoBack(kEolBits);
  return found;
}

RunRead BitReader::DecodeWhiteRun() {
  // A second make-up code before the terminating code replaces the first.
  uint16_t pendingMakeup = 0;
  for (;;) {
    if (!CodeStartsInWindow()) return {0, kNoEolFound};
    const uint16_t entry = kWhiteCodeTable[PeekBits(8)];
    const uint8_t low = entry & 0xFF;
    const uint8_t high = entry >> 8;
    if ((low & 0x01) == 0) {  // terminating code
      Advance(low >> 1);
      return {static_cast<uint16_t>(high + pendingMakeup), kLineComplete};
    }
    if ((low & 0x02) == 0) {  // make-up code of up to 8 bits
      Advance(low >> 2);
      pendingMakeup = static_cast<uint16_t>(high * 64);
      continue;
    }
    if ((low & 0x04) == 0) {  // nine-bit make-up code: the ninth bit picks one of a pair
      Advance(8);
      pendingMakeup =
          static_cast<uint16_t>(kWhiteLongMakeupTable[2 * (low >> 3) + PeekBits(1)] * 64);
      Advance(1);
      continue;
    }
    if ((low & 0x08) == 0) {  // eight zeros, nothing consumed
      const uint32_t next12 = PeekBits16() & 0xFFF;
      if (next12 == 0x800) return {0, kEarlyEol};  // eleven zeros and a one: an EOL here
      return {0, SearchEol(next12 == 0 ? kEarlyFillEol : kSkippedToEol)};
    }
    // 00000001: an extended make-up code of 11 or 12 bits.
    Advance(8);
    const uint8_t extended = kExtendedMakeupTable[PeekBits(4)];
    pendingMakeup = static_cast<uint16_t>((extended & 0x7F) * 64);
    Advance((extended & 0x80) != 0 ? 4 : 3);
  }
}

RunRead BitReader::DecodeBlackRun() {
  uint16_t pendingMakeup = 0;
  for (;;) {
    if (!CodeStartsInWindow()) return {0, kNoEolFound};
    const uint8_t entry = kBlackShortTable[PeekBits(4)];
    if (entry < kBlackBegins0001) {  // runs 1 to 6, codes of 2 to 4 bits
      Advance(entry & 7);
      return {static_cast<uint16_t>((entry >> 3) + pendingMakeup), kLineComplete};
    }
    Advance(4);
    if (entry == kBlackBegins0001) {
      const uint8_t middle = kBlackMiddleTable[PeekBits(2)];
      Advance(middle & 3);
      return {static_cast<uint16_t>((middle >> 2) + pendingMakeup), kLineComplete};
    }
    const uint16_t longEntry = kBlackLongTable[PeekBits(9)];
    const uint8_t low = longEntry & 0xFF;
    const uint8_t high = longEntry >> 8;
    if ((low & 0xC0) == 0) {
      Advance(low);
      if ((high & 1) != 0) {  // make-up code
        pendingMakeup = static_cast<uint16_t>((high >> 1) * 64);
        continue;
      }
      return {static_cast<uint16_t>((high >> 1) + pendingMakeup), kLineComplete};
    }
    GoBack(4);  // back to the code's first bit
    if (low == kBlackLongEol) return {0, kEarlyEol};
    return {0, SearchEol(low == kBlackLongZeros ? kEarlyFillEol : kSkippedToEol)};
  }
}

ModeRead BitReader::ReadModeCode() {
  if (!CodeStartsInWindow()) return {ModeCode::Undecided, kNoEolFound};
  const uint32_t first = PeekBits(1);
  Advance(1);
  if (first != 0) return {ModeCode::V0, kLineComplete};
  const ModeStep afterZero = kModeAfterZero[PeekBits(3)];
  if (afterZero.mode != ModeCode::Undecided) {
    Advance(afterZero.length - 1u);
    return {afterZero.mode, kLineComplete};
  }
  Advance(3);
  const ModeStep afterFourZeros = kModeAfterFourZeros[PeekBits(3)];
  if (afterFourZeros.mode == ModeCode::Extension) {
    // The extension's contents are not read: go on at the next EOL.
    GoBack(4);
    return {ModeCode::Extension, SearchEol(kSkippedToEol)};
  }
  if (afterFourZeros.mode != ModeCode::Undecided) {
    Advance(afterFourZeros.length - 4u);
    return {afterFourZeros.mode, kLineComplete};
  }
  // Seven zeros: an EOL, fill, or an invalid code, told apart by the next 5 bits.
  Advance(3);
  const uint32_t next5 = PeekBits(5);
  GoBack(7);
  if (next5 == 0x10) return {ModeCode::Undecided, kEarlyEol};  // 00001: eleven zeros and a one
  return {ModeCode::Undecided, SearchEol(next5 == 0 ? kEarlyFillEol : kSkippedToEol)};
}

}  // namespace qob::t4
