// The EGC's block copy: the mode flip-flops, the word registers and the
// shifter that moves a line of all four planes by any number of pixels.
#include "platform/egc.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/byte_order.h"

namespace qob::platform {
namespace {

// Port 6Ah values: the flip-flop number in bits 7..1, its state in bit 0.
constexpr uint8_t kModeChangeFlipFlop = 0x07 >> 1;
constexpr uint8_t kEgcModeFlipFlop = 0x05 >> 1;

// A word of one plane as VRAM holds it: the even byte (the left 8 pixels) in
// bits 15..8, pixel 0 in bit 15.
inline uint16_t LoadWord(const uint8_t* plane, uint32_t offset) {
  if (offset + 1 >= uint32_t(kPlaneBytes)) return 0;
  return LoadBigEndian16(plane + offset);
}

inline void StoreWord(uint8_t* plane, uint32_t offset, uint16_t value) {
  if (offset + 1 >= uint32_t(kPlaneBytes)) return;
  plane[offset] = uint8_t(value >> 8);
  plane[offset + 1] = uint8_t(value);
}

// Four words of a plane at once, the first in the most significant bits.
inline uint64_t LoadWords(const uint8_t* at) {
  uint64_t value;
  std::memcpy(&value, at, sizeof value);
  return __builtin_bswap64(value);
}

inline void StoreWords(uint8_t* at, uint64_t value) {
  value = __builtin_bswap64(value);
  std::memcpy(at, &value, sizeof value);
}

// The bits a write covers: `count` bits from flow position `position` on,
// as a VRAM word. Ascending copies flow from bit 15 down, descending ones
// from bit 0 up.
inline uint16_t FieldMask(bool descending, int position, int count) {
  if (descending) return uint16_t(((1u << (position + count)) - 1) & ~((1u << position) - 1));
  return uint16_t((0xFFFFu >> position) & ~(0xFFFFu >> (position + count)));
}

// The destination word from the last two source words: the 16 bits lying
// `shift` bits behind the newest in flow order. Ascending, the older word
// stands to the left; descending, to the right.
template <bool descending>
inline uint16_t Shifted(uint16_t previous, uint16_t current, int shift) {
  if constexpr (!descending) {
    return uint16_t((uint32_t(previous) << 16 | current) >> shift);
  } else {
    return uint16_t(((uint32_t(current) << 16 | previous) << shift) >> 16);
  }
}

}  // namespace

void Egc::WritePort6A(uint8_t value) {
  const bool state = (value & 1) != 0;
  switch (value >> 1) {
    case kModeChangeFlipFlop:
      modeChangeAllowed_ = state;
      break;
    case kEgcModeFlipFlop:
      if (modeChangeAllowed_) egcMode_ = state;
      break;
    default:
      break;  // the other flip-flops of port 6Ah do not concern the EGC
  }
}

void Egc::WriteRegister(uint16_t port, uint16_t value) {
  switch (port) {
    case kPlaneAccessPort:
      planeAccess_ = value;
      planesWritten_ = uint8_t(~value & 0x0F);
      break;
    case kReadPlanePort:
      readPlane_ = value;
      break;
    case kModeRopPort:
      modeRop_ = value;
      break;
    case kForegroundPort:
      foreground_ = value;
      break;
    case kMaskPort:
      mask_ = value;
      // The low byte masks the left 8 pixels, the even byte of a word.
      writeMask_ = uint16_t((value & 0xFF) << 8 | value >> 8);
      break;
    case kBackgroundPort:
      background_ = value;
      break;
    case kBitAddressPort:
      bitAddress_ = value;
      DecodeBitAddress();
      bitsLeft_ = 0;
      break;
    case kBitLengthPort:
      bitLength_ = value;
      lineBits_ = (value & kBitLengthMask) + 1;
      bitsLeft_ = 0;
      break;
    default:
      break;
  }
}

// 4ACh: bits 3..0 source bit address, bits 7..4 destination bit address,
// bit 12 right to left. Bit addresses count from the end a copy starts at.
void Egc::DecodeBitAddress() {
  descending_ = (bitAddress_ & kRightToLeft) != 0;
  sourceBit_ = bitAddress_ & kSourceBitMask;
  destinationBit_ = (bitAddress_ & kDestinationBitMask) >> kDestinationBitShift;
  shift_ = (destinationBit_ - sourceBit_) & 15;
  fillFirst_ = sourceBit_ > destinationBit_;
}

void Egc::StartLine() {
  bitsLeft_ = lineBits_;
  previous_.fill(0);
  lineRead_ = false;
  lineWritten_ = false;
}

int Egc::WordsToLineEnd() const {
  int writes;
  if (lineWritten_) {
    writes = (bitsLeft_ + 15) / 16;
  } else {
    const int first = std::min(16 - destinationBit_, bitsLeft_);
    writes = 1 + (bitsLeft_ - first + 15) / 16;
  }
  return writes + (!lineRead_ && fillFirst_ ? 1 : 0);
}

// Each plane on its own, word after word as the moves go: planes do not
// overlap, and within a plane every source word is read after the writes
// of the moves before it, as the hardware does them. The first source word
// of a line enters from its source bit address on; the bits before it would
// land before the destination bit address, outside the written field.
template <bool descending>
void Egc::MoveLineWords(Vram& vram, uint32_t dstOffset, uint32_t srcOffset, int count,
                        uint32_t step) {
  // The written bits of each move, the same in every plane: none for a read
  // that only fills the shifter, a partial first write from the destination
  // bit address, whole words, and a last write holding what is left.
  const int first = !lineRead_ && fillFirst_ ? 1 : 0;
  int bits = bitsLeft_;
  bool written = lineWritten_;
  int head = -1, tail = -1;
  uint16_t headMask = 0, tailMask = 0;
  int next = first;
  if (next < count && !written) {
    const int taken = std::min(16 - destinationBit_, bits);
    headMask = uint16_t(FieldMask(descending, destinationBit_, taken) & writeMask_);
    head = next++;
    bits -= taken;
    written = true;
  }
  const int wholeBegin = next;
  const int wholeWords = std::min(count - next, bits / 16);
  next += wholeWords;
  bits -= 16 * wholeWords;
  if (next < count) {
    // count never goes past the line's end, so this word takes the rest.
    tailMask = uint16_t(FieldMask(descending, 0, bits) & writeMask_);
    tail = next;
    bits = 0;
    written = true;
  }
  if (wholeWords > 0) written = true;
  auto maskOf = [&](int index) -> uint16_t {
    if (index < first) return 0;
    if (index == head) return headMask;
    if (index == tail) return tailMask;
    return writeMask_;
  };
  bitsLeft_ = bits;
  lineRead_ = true;
  lineWritten_ = written;

  const int shift = shift_;
  const uint8_t planesWritten = planesWritten_;
  // The lowest offsets and the bytes the moves cover.
  const bool ascendingOffsets = step == 2;
  const uint32_t last = step * uint32_t(count - 1);
  const uint32_t srcLow = ascendingOffsets ? srcOffset : srcOffset + last;
  const uint32_t dstLow = ascendingOffsets ? dstOffset : dstOffset + last;
  const uint32_t bytes = 2 * uint32_t(count);
  const bool inside = srcLow <= kPlaneBytes - bytes && dstLow <= kPlaneBytes - bytes;
  if (!inside) {
    // Offsets leave the plane: every word checked on its own.
    for (int p = 0; p < kPlaneCount; ++p) {
      uint8_t* plane = vram.Plane(p);
      const bool planeWritten = ((planesWritten >> p) & 1) != 0;
      uint16_t previous = previous_[size_t(p)];
      uint32_t to = dstOffset, from = srcOffset;
      for (int i = 0; i < count; ++i, to += step, from += step) {
        const uint16_t current = LoadWord(plane, from);
        const uint16_t mask = maskOf(i);
        if (planeWritten && mask != 0) {
          const uint16_t bitsIn = Shifted<descending>(previous, current, shift);
          StoreWord(plane, to, uint16_t((LoadWord(plane, to) & ~mask) | (bitsIn & mask)));
        }
        previous = current;
      }
      previous_[size_t(p)] = previous;
    }
    return;
  }

  // The run of words whose every bit is written needs no read of the
  // destination. Unshifted, it is a plain copy of the plane, as long as the
  // order of the moves never reads a word it has already written: rising
  // offsets copying downwards, falling ones upwards.
  int runBegin = count, runEnd = count;
  if (writeMask_ == 0xFFFF) {
    runBegin = head >= 0 && headMask == 0xFFFF ? head : wholeBegin;
    runEnd = wholeBegin + wholeWords;
    if (runBegin == runEnd) runBegin = runEnd = count;
  }
  const bool orderSafe = ascendingOffsets ? (dstLow <= srcLow || dstLow >= srcLow + bytes)
                                          : (dstLow >= srcLow || dstLow + bytes <= srcLow);
  const bool plainCopy = shift == 0 && orderSafe;

  for (int p = 0; p < kPlaneCount; ++p) {
    uint8_t* plane = vram.Plane(p);
    auto word = [plane](uint32_t offset) { return LoadBigEndian16(plane + offset); };
    if (((planesWritten >> p) & 1) == 0) {
      previous_[size_t(p)] = word(srcOffset + last);
      continue;
    }
    uint16_t previous = previous_[size_t(p)];
    auto move = [&](int i) {
      const uint32_t from = srcOffset + step * uint32_t(i);
      const uint32_t to = dstOffset + step * uint32_t(i);
      const uint16_t current = word(from);
      const uint16_t mask = maskOf(i);
      if (mask != 0) {
        const uint16_t bitsIn = Shifted<descending>(previous, current, shift);
        const uint16_t result = uint16_t((word(to) & ~mask) | (bitsIn & mask));
        plane[to] = uint8_t(result >> 8);
        plane[to + 1] = uint8_t(result);
      }
      previous = current;
    };
    for (int i = 0; i < runBegin; ++i) move(i);
    if (runEnd > runBegin && plainCopy) {
      const uint32_t low = step * uint32_t(ascendingOffsets ? runBegin : runEnd - 1);
      std::memmove(plane + uint32_t(dstOffset + low), plane + uint32_t(srcOffset + low),
                   2 * size_t(runEnd - runBegin));
      previous = word(srcOffset + step * uint32_t(runEnd - 1));
    } else {
      int i = runBegin;
      if (orderSafe) {
        // Four moves at a time: their reads may come first, since none of
        // them reads a word another writes.
        for (; i + 4 <= runEnd; i += 4) {
          const uint32_t from = srcOffset + step * uint32_t(i);
          const uint32_t to = dstOffset + step * uint32_t(i);
          if constexpr (!descending) {
            const uint64_t words = LoadWords(plane + from);
            StoreWords(plane + to, (words >> shift) | (uint64_t(previous) << 1 << (63 - shift)));
            previous = uint16_t(words);
          } else {
            const uint64_t words = LoadWords(plane + from - 6);
            StoreWords(plane + to - 6, (words << shift) | (uint64_t(previous) >> (16 - shift)));
            previous = uint16_t(words >> 48);
          }
        }
      }
      uint32_t from = srcOffset + step * uint32_t(i);
      uint32_t to = dstOffset + step * uint32_t(i);
      for (; i < runEnd; ++i, from += step, to += step) {
        const uint16_t current = word(from);
        const uint16_t result = Shifted<descending>(previous, current, shift);
        plane[to] = uint8_t(result >> 8);
        plane[to + 1] = uint8_t(result);
        previous = current;
      }
    }
    for (int i = runEnd; i < count; ++i) move(i);
    previous_[size_t(p)] = previous;
  }
}

void Egc::MoveWords(Vram& vram, uint32_t dstOffset, uint32_t srcOffset, int count,
                    WordOrder order) {
  const uint32_t step = order == WordOrder::Descending ? uint32_t(-2) : 2u;
  if (!egcMode_) {
    uint8_t* plane = vram.Plane(0);
    for (int i = 0; i < count; ++i, dstOffset += step, srcOffset += step) {
      StoreWord(plane, dstOffset, LoadWord(plane, srcOffset));
    }
    return;
  }
  // The bits flow in the direction of 4ACh, the offsets step in `order`.
  while (count > 0) {
    if (bitsLeft_ == 0) StartLine();
    const int words = std::min(count, WordsToLineEnd());
    if (descending_) {
      MoveLineWords<true>(vram, dstOffset, srcOffset, words, step);
    } else {
      MoveLineWords<false>(vram, dstOffset, srcOffset, words, step);
    }
    dstOffset += step * uint32_t(words);
    srcOffset += step * uint32_t(words);
    count -= words;
  }
}

uint16_t Egc::registerValue(uint16_t port) const {
  switch (port) {
    case kPlaneAccessPort:
      return planeAccess_;
    case kReadPlanePort:
      return readPlane_;
    case kModeRopPort:
      return modeRop_;
    case kForegroundPort:
      return foreground_;
    case kMaskPort:
      return mask_;
    case kBackgroundPort:
      return background_;
    case kBitAddressPort:
      return bitAddress_;
    case kBitLengthPort:
      return bitLength_;
    default:
      return 0;
  }
}

void Egc::reset() {
  *this = Egc();
}

}  // namespace qob::platform
