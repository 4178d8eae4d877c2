// The EGC's block copy: the mode flip-flops, the word registers and the
// shifter that moves a line of all four planes by any number of pixels.
#include "platform/egc.h"

#include <algorithm>
#include <array>

namespace qob::platform {
namespace {

// Port 6Ah values: the flip-flop number in bits 7..1, its state in bit 0.
constexpr uint8_t kModeChangeFlipFlop = 0x07 >> 1;
constexpr uint8_t kEgcModeFlipFlop = 0x05 >> 1;

// Bit reversal of every byte value, for the descending copies.
constexpr std::array<uint8_t, 256> kReversedByte = [] {
  std::array<uint8_t, 256> table{};
  for (int v = 0; v < 256; ++v) {
    for (int i = 0; i < 8; ++i) table[v] = uint8_t(table[v] | (((v >> i) & 1) << (7 - i)));
  }
  return table;
}();

uint16_t ReverseWord(uint16_t value) {
  return uint16_t(kReversedByte[value & 0xFF] << 8 | kReversedByte[value >> 8]);
}

// A word of one plane as a 16-bit value with pixel 0 (the even byte's most
// significant bit) in bit 15.
uint16_t LoadWord(const uint8_t* plane, uint32_t offset) {
  if (offset + 1 >= uint32_t(kPlaneBytes)) return 0;
  return uint16_t(plane[offset] << 8 | plane[offset + 1]);
}

void StoreWord(uint8_t* plane, uint32_t offset, uint16_t value) {
  if (offset + 1 >= uint32_t(kPlaneBytes)) return;
  plane[offset] = uint8_t(value >> 8);
  plane[offset + 1] = uint8_t(value);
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
      break;
    case kBackgroundPort:
      background_ = value;
      break;
    case kBitAddressPort:
      bitAddress_ = value;
      bitsLeft_ = 0;
      break;
    case kBitLengthPort:
      bitLength_ = value;
      bitsLeft_ = 0;
      break;
    default:
      break;
  }
}

void Egc::StartLine() {
  bitsLeft_ = (bitLength_ & kBitLengthMask) + 1;
  shifter_.fill(0);
  shifterBits_ = 0;
  wordsRead_ = 0;
  wordsWritten_ = 0;
}

void Egc::MoveWord(Vram& vram, uint32_t dstOffset, uint32_t srcOffset) {
  if (!egcMode_) {
    uint8_t* plane = vram.Plane(0);
    StoreWord(plane, dstOffset, LoadWord(plane, srcOffset));
    return;
  }
  if (bitsLeft_ == 0) StartLine();
  const bool descending = (bitAddress_ & kRightToLeft) != 0;
  const int sourceBit = bitAddress_ & kSourceBitMask;
  const int destinationBit = (bitAddress_ & kDestinationBitMask) >> kDestinationBitShift;

  // Read: the first word of a line enters from its source bit address on.
  const int skip = wordsRead_ == 0 ? sourceBit : 0;
  const int entering = 16 - skip;
  for (int p = 0; p < kPlaneCount; ++p) {
    uint16_t word = LoadWord(vram.Plane(p), srcOffset);
    if (descending) word = ReverseWord(word);
    const uint64_t fresh = word & ((1u << entering) - 1);
    shifter_[p] = (shifter_[p] << entering) | fresh;
  }
  shifterBits_ += entering;
  ++wordsRead_;

  // Write: with the source bit address the greater, the line's first read
  // does not give a whole first destination word, so nothing is written.
  if (wordsWritten_ == 0 && wordsRead_ == 1 && sourceBit > destinationBit) return;
  const int position = wordsWritten_ == 0 ? destinationBit : 0;
  const int count = std::min({16 - position, bitsLeft_, shifterBits_});
  ++wordsWritten_;
  if (count <= 0) return;
  // The bits taken, placed at `position` in flow order, and the word's mask.
  const int below = 16 - position - count;
  uint16_t fieldMask = uint16_t(((1u << count) - 1) << below);
  uint16_t bitMask = uint16_t((mask_ & 0xFF) << 8 | mask_ >> 8);
  if (descending) bitMask = ReverseWord(bitMask);
  fieldMask &= bitMask;
  shifterBits_ -= count;
  for (int p = 0; p < kPlaneCount; ++p) {
    const uint16_t bits = uint16_t(((shifter_[p] >> shifterBits_) & ((1u << count) - 1)) << below);
    shifter_[p] &= (uint64_t(1) << shifterBits_) - 1;
    if ((planeAccess_ >> p) & 1) continue;  // plane not written
    uint8_t* plane = vram.Plane(p);
    uint16_t word = LoadWord(plane, dstOffset);
    if (descending) word = ReverseWord(word);
    word = uint16_t((word & ~fieldMask) | (bits & fieldMask));
    if (descending) word = ReverseWord(word);
    StoreWord(plane, dstOffset, word);
  }
  bitsLeft_ -= count;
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
