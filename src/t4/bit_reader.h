// The bit reader under the line decoder: reads coded fax data in either bit
// order through a search window, finds EOL codes, and turns code words into
// white runs, black runs and two-dimensional mode codes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "t4/code_tables.h"

namespace qob::t4 {

// A bit of memory: byte offset from the decoder's origin * 8 + bit number, bit 0
// being the bit that comes first in the file's bit order.
using BitAddress = uint32_t;

// The one status code of a decoded line; each value is a distinct bit.
enum DecodeResult : uint16_t {
  kLineComplete = 0,
  kEmptyLine = 1,
  kEarlyEol = 2,
  kEarlyFillEol = 4,
  kSkippedToEol = 8,
  kLineTooLong = 0x10,
  kNoEolFound = 0x20,
};

// The bit order of the coded data, as the fax file records it: 0 least
// significant bit first, any other value most significant bit first.
enum class BitOrder : uint16_t { LsbFirst = 0, MsbFirst = 1 };

constexpr BitOrder BitOrderOf(uint16_t value) {
  return value == 0 ? BitOrder::LsbFirst : BitOrder::MsbFirst;
}

// A line is read through a window that starts at its first byte rounded down to
// 32 bytes and spans the 65536 bits a 16-bit offset counts; the EOL searches
// stop at its end.
inline constexpr size_t kSearchWindowBytes = 8192;
inline constexpr uint32_t kSearchWindowBits = kSearchWindowBytes * 8;
inline constexpr uint32_t kWindowAlignBytes = 32;
// Bytes that must be readable past the start of any search window: the window
// itself and the peeks of a code that starts on its last bits.
inline constexpr size_t kReadableSlackBytes = kSearchWindowBytes + 8;

// A run length read by DecodeWhiteRun or DecodeBlackRun; result is not
// kLineComplete when an EOL, fill or an invalid code came instead of a run.
struct RunRead {
  uint16_t length;
  DecodeResult result;
};

// A mode code read by ReadModeCode; result is not kLineComplete when an EOL,
// fill, an invalid or an extension code came instead.
struct ModeRead {
  ModeCode mode;
  DecodeResult result;
};

class BitReader {
 public:
  void SetBitOrder(BitOrder order) { order_ = order; }
  BitOrder bitOrder() const { return order_; }

  // Sets the window for a position: it starts at the position's byte rounded
  // down to 32 bytes from origin, and the bit offset is the rest.
  void Open(const uint8_t* origin, BitAddress address) {
    windowStartByte_ = address / (kWindowAlignBytes * 8) * kWindowAlignBytes;
    bitOffset_ = address % (kWindowAlignBytes * 8);
    window_ = origin + windowStartByte_;
  }

  // The position as a BitAddress: window start * 8 + bit offset.
  BitAddress Position() const { return windowStartByte_ * 8 + bitOffset_; }

  // Bits from the window start. Within a line it stays below 65536 but for the
  // last bits of a code read from the window's end (see CodeStartsInWindow).
  uint32_t bitOffset() const { return bitOffset_; }
  void SetBitOffset(uint32_t offset) { bitOffset_ = offset; }

  void Advance(uint32_t bits) { bitOffset_ += bits; }
  void GoBack(uint32_t bits) { bitOffset_ -= bits; }

  // The next count bits (1 to 9), first bit in bit 0; the position stays.
  uint32_t PeekBits(unsigned count) const {
    const uint32_t byte = bitOffset_ >> 3;
    const uint32_t bits = StreamByte(byte) | StreamByte(byte + 1) << 8;
    return (bits >> (bitOffset_ & 7)) & ((1u << count) - 1);
  }

  // The next 16 bits, first bit in bit 0; reads three bytes.
  uint32_t PeekBits16() const {
    const uint32_t byte = bitOffset_ >> 3;
    const uint32_t bits = StreamByte(byte) | StreamByte(byte + 1) << 8 | StreamByte(byte + 2) << 16;
    return (bits >> (bitOffset_ & 7)) & 0xFFFF;
  }

  // Moves just past the one bit that ends the first run of eleven or more zeros
  // at or after the position. Fails, the position unchanged, when the search
  // reaches the window's end.
  bool FindNextEol();

  // Succeeds only if the next 11 bits are zeros: moves past them, any further
  // zeros and the one that ends them. Fails, the position unchanged, otherwise.
  bool TakeEolHere();

  // A white or black run, make-up and terminating codes together. On an EOL,
  // fill or invalid code the position is left at the first of the last twelve
  // bits of an EOL (kEarlyEol, kEarlyFillEol, kSkippedToEol), or where the failed
  // search began (kNoEolFound).
  RunRead DecodeWhiteRun();
  RunRead DecodeBlackRun();

  // A two-dimensional mode code (never Extension or Undecided), with the same
  // position rules as the run readers.
  ModeRead ReadModeCode();

 private:
  uint8_t StreamByte(uint32_t index) const {
    const uint8_t byte = window_[index];
    return order_ == BitOrder::MsbFirst ? kBitReversal[byte] : byte;
  }

  // Peeks never check the window's end, but a code that starts beyond it would
  // read past the readable slack; such a line has run for a whole window and is
  // given up as if no EOL had been found.
  bool CodeStartsInWindow() const { return bitOffset_ < kSearchWindowBits; }

  // Skips zero bits from the byte after byteIndex to the next one bit and moves
  // just past it; fails at the window's end.
  bool SkipZerosAfter(uint32_t byteIndex);

  // Resolves an EOL, fill or invalid code by searching for the next EOL: the
  // position then stands on its last twelve bits and found is the result.
  DecodeResult SearchEol(DecodeResult found);

  const uint8_t* window_ = nullptr;
  uint32_t windowStartByte_ = 0;  // from the origin
  uint32_t bitOffset_ = 0;        // from the window start
  BitOrder order_ = BitOrder::LsbFirst;
};

}  // namespace qob::t4
