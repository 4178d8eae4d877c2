// The enhanced graphic charger (EGC), as far as the viewer uses it: block
// copies of all four planes at once, one word (16 pixels) per move.
#pragma once

#include <array>
#include <cstdint>

#include "platform/vram.h"

namespace qob::platform {

// Driven exactly as the hardware is: the mode bracket through ports 6Ah and
// 7Ch, the word registers 4A0h-4AEh, then word moves within segment A800h.
// A word is two bytes of VRAM, the even byte the left 8 pixels; pixel k of a
// word (0-15, left to right) is bit 7 - (k mod 8) of byte k / 8.
//
// A copy runs line by line. Each MoveWord reads the source word of all four
// planes into the shifter and writes the destination word, shifted from the
// source to the destination bit address and limited to the bits of the line
// that remain. Ascending copies count bit addresses from a word's left end,
// descending (right-to-left) copies from its right end, and the bits flow in
// that direction. When the source bit address is the greater, the first read
// of each line only fills the shifter and its write is dropped (the caller
// moves one more word per line). After bit length bits the line is complete
// and the next move begins a new line at the bit addresses again. With the
// bit addresses a multiple of 16 bits apart in flow order the words go over
// unshifted, which makes a line of whole words a plain copy of each plane.
//
// Only what a plain copy needs is modelled: the source always comes from
// VRAM and the result is the source (the 29F0h of register 4A4h); the plane
// access register and the bit mask are honoured.
class Egc {
 public:
  // Port 6Ah, the mode flip-flops of the display controller: bits 7..1 of
  // the value select a flip-flop, bit 0 is its new state.
  //   07h / 06h  allow / forbid the change of the graphics mode
  //   05h / 04h  EGC mode / GRCG-compatible mode, taken only while allowed
  void WritePort6A(uint8_t value);

  // The word registers at 4A0h-4AEh (only even ports).
  //   4A0h  plane access: bits 3..0, 1 = the plane is not written
  //   4A2h  read plane and colour selection (kept, not used by a copy)
  //   4A4h  mode and raster operation (kept; a copy of the source is done)
  //   4A6h  foreground colour, 4AAh background colour (kept)
  //   4A8h  bit mask: 1 = the pixel is written; low byte the left 8 pixels
  //   4ACh  bits 3..0 source bit address, bits 7..4 destination bit
  //         address, bit 12 (1000h) right-to-left
  //   4AEh  bits 11..0 bit length - 1
  // Writing 4ACh or 4AEh starts a new line.
  void WriteRegister(uint16_t port, uint16_t value);

  // The direction of a string move (the CPU's direction flag): the offsets
  // of successive word moves rise by 2, or fall by 2.
  enum class WordOrder { Ascending, Descending };

  // One word move of a block copy: the word at srcOffset to dstOffset of the
  // plane segments (both even). Outside EGC mode it is the plain word move
  // of the CPU within the first plane. Offsets outside a plane read as 0 and
  // are not written.
  void MoveWord(Vram& vram, uint32_t dstOffset, uint32_t srcOffset) {
    MoveWords(vram, dstOffset, srcOffset, 1, WordOrder::Ascending);
  }
  // A string move of `count` words (rep movsw): the same as `count` MoveWord
  // calls at offsets stepping by 2 in `order`, lines completing and new ones
  // beginning on the way as they would.
  void MoveWords(Vram& vram, uint32_t dstOffset, uint32_t srcOffset, int count, WordOrder order);

  bool active() const { return egcMode_; }  // whether EGC mode is on
  bool changeAllowed() const { return modeChangeAllowed_; }
  // The value last written to a word register (0 for any other port).
  uint16_t registerValue(uint16_t port) const;
  void reset();

  static constexpr uint16_t kPlaneAccessPort = 0x4A0;
  static constexpr uint16_t kReadPlanePort = 0x4A2;
  static constexpr uint16_t kModeRopPort = 0x4A4;
  static constexpr uint16_t kForegroundPort = 0x4A6;
  static constexpr uint16_t kMaskPort = 0x4A8;
  static constexpr uint16_t kBackgroundPort = 0x4AA;
  static constexpr uint16_t kBitAddressPort = 0x4AC;
  static constexpr uint16_t kBitLengthPort = 0x4AE;

  static constexpr uint16_t kSourceBitMask = 0x000F;
  static constexpr int kDestinationBitShift = 4;
  static constexpr uint16_t kDestinationBitMask = 0x00F0;
  static constexpr uint16_t kRightToLeft = 0x1000;
  static constexpr uint16_t kBitLengthMask = 0x0FFF;

 private:
  void DecodeBitAddress();
  void StartLine();
  // Word moves left until the current line is complete.
  int WordsToLineEnd() const;
  // `count` word moves, all within the current line, the offsets stepping
  // by `step`; `descending` is the line's flow (4ACh bit 12).
  template <bool descending>
  void MoveLineWords(Vram& vram, uint32_t dstOffset, uint32_t srcOffset, int count, uint32_t step);

  // Port 6Ah flip-flops.
  bool modeChangeAllowed_ = false;
  bool egcMode_ = false;
  // Word registers, as written.
  uint16_t planeAccess_ = 0xFFF0;  // 4A0h
  uint16_t readPlane_ = 0x00FF;    // 4A2h
  uint16_t modeRop_ = 0;           // 4A4h
  uint16_t foreground_ = 0;        // 4A6h
  uint16_t mask_ = 0xFFFF;         // 4A8h
  uint16_t background_ = 0;        // 4AAh
  uint16_t bitAddress_ = 0;        // 4ACh
  uint16_t bitLength_ = 0xFFFF;    // 4AEh
  // What a copy needs of them, decoded when they are written. Words are held
  // as VRAM has them: bit 15 the leftmost pixel (the even byte's bit 7).
  uint8_t planesWritten_ = 0x0F;  // 4A0h: bit p set = plane p is written
  uint16_t writeMask_ = 0xFFFF;   // 4A8h as a word: 1 = the pixel is written
  bool descending_ = false;       // 4ACh bit 12
  int sourceBit_ = 0;             // 4ACh bits 3..0
  int destinationBit_ = 0;        // 4ACh bits 7..4
  // How far the destination word lies behind the last two source words in
  // flow order, (destination - source) mod 16, and whether the line's first
  // read only fills the shifter (the source bit address the greater).
  int shift_ = 0;
  bool fillFirst_ = false;
  int lineBits_ = 0x1000;  // 4AEh: bit length

  // The shifter: per plane the last source word read, which gives the next
  // destination word its first bits, and the line's progress.
  std::array<uint16_t, kPlaneCount> previous_{};
  int bitsLeft_ = 0;  // bits of the line still to write; 0 = the next move starts a line
  bool lineRead_ = false;
  bool lineWritten_ = false;
};

}  // namespace qob::platform
