// The enhanced graphic charger (EGC), as far as the viewer uses it: block
// copies of all four planes at once, one word (16 pixels) per move.
#pragma once

#include <cstdint>

#include "platform/vram.h"

namespace qob::platform {

// Driven exactly as the hardware is: the mode bracket through ports 6Ah and
// 7Ch, the word registers 4A0h-4AEh, then word moves within segment A800h.
// A word is two bytes of VRAM, the even byte the left 8 pixels; pixel k of a
// word (0-15, left to right) is bit 7 - (k mod 8) of byte k / 8.
// Register 4ACh: bits 3..0 source bit address, bits 7..4 destination bit
// address, bit 12 (1000h) right-to-left. Register 4AEh: bit length - 1.
// With the registers set for a copy, each MoveWord reads the source word of all
// four planes into the shifter and writes the destination word, shifted from
// the source to the destination bit address and masked to the bits of the
// copy's extent; when the source bit address is the greater, the first read of
// each line only fills the shifter (the caller moves one more word per line).
class Egc {
 public:
  void WritePort6A(uint8_t value);               // mode change control
  void WriteRegister(uint16_t port, uint16_t value);  // 4A0h-4AEh
  // One word move of a block copy: the word at srcOffset (even) to dstOffset.
  void MoveWord(Vram& vram, uint32_t dstOffset, uint32_t srcOffset);
  bool active() const;  // whether EGC mode is on (between the bracket's ends)
  void reset();

 private:
  // Registers and shifter state: defined with the implementation.
  uint8_t modeControl_ = 0;
  bool egcMode_ = false;
  uint16_t planeAccess_ = 0xFFF0;  // 4A0h
  uint16_t readPlane_ = 0x00FF;    // 4A2h
  uint16_t modeRop_ = 0;           // 4A4h
  uint16_t mask_ = 0xFFFF;         // 4A8h
  uint16_t bitAddress_ = 0;        // 4ACh
  uint16_t bitLength_ = 0xFFFF;    // 4AEh
  uint32_t shifterState_[8] = {};
  int bitsDone_ = 0;
};

}  // namespace qob::platform
