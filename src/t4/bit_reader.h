// The bit reader under the line decoder: reads coded fax data in either bit
// order through a search window, finds EOL codes, and turns code words into
// white runs, black runs and two-dimensional mode codes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/byte_order.h"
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

// The EOL searches over a window's bytes from a bit offset. Each gives the bit
// offset just past the EOL, or kNoEolHere when there is none: FindEolFrom
// looks for the first run of eleven or more zeros and the one that ends it,
// stopping at the window's end; TakeEolFrom only accepts one that starts at
// the offset.
inline constexpr uint32_t kNoEolHere = 0xFFFFFFFF;
uint32_t FindEolFrom(const uint8_t* window, BitOrder order, uint32_t bitOffset);
uint32_t TakeEolFrom(const uint8_t* window, BitOrder order, uint32_t bitOffset);

// Word loads of the coded bytes, and the bit reversal that reads the most
// significant bit first.
using platform::kBitReversal;
using platform::LoadBigEndian64;
using platform::LoadLittleEndian64;
using platform::ReverseBitsOfEachByte;
using platform::ReverseBytes;

class BitReader {
 public:
  void SetBitOrder(BitOrder order) { order_ = order; }
  BitOrder bitOrder() const { return order_; }

  // Sets the window for a position: it starts at the position's byte rounded
  // down to 32 bytes from origin, and the bit offset is the rest.
  void Open(const uint8_t* origin, BitAddress address) {
    windowStartByte_ = address / (kWindowAlignBytes * 8) * kWindowAlignBytes;
    window_ = origin + windowStartByte_;
    SetBitOffset(address % (kWindowAlignBytes * 8));
  }

  // The position as a BitAddress: window start * 8 + bit offset.
  BitAddress Position() const { return windowStartByte_ * 8 + bitOffset(); }

  // Bits from the window start. Within a line it stays below 65536 but for the
  // last bits of a code read from the window's end (see FillCache).
  uint32_t bitOffset() const {
    return cacheEnd_ - static_cast<uint32_t>(std::bit_width(cache_) - 1);
  }
  void SetBitOffset(uint32_t offset) {
    cacheEnd_ = offset;
    cache_ = 1;  // nothing cached
  }

  void Advance(uint32_t bits) { SetBitOffset(bitOffset() + bits); }
  void GoBack(uint32_t bits) { SetBitOffset(bitOffset() - bits); }

  // The next count bits (1 to 9), first bit in bit 0; the position stays.
  uint32_t PeekBits(unsigned count) const {
    const uint32_t offset = bitOffset();
    const uint32_t byte = offset >> 3;
    const uint32_t bits = StreamByte(byte) | StreamByte(byte + 1) << 8;
    return (bits >> (offset & 7)) & ((1u << count) - 1);
  }

  // The next 16 bits, first bit in bit 0; reads three bytes.
  uint32_t PeekBits16() const {
    const uint32_t offset = bitOffset();
    const uint32_t byte = offset >> 3;
    const uint32_t bits = StreamByte(byte) | StreamByte(byte + 1) << 8 | StreamByte(byte + 2) << 16;
    return (bits >> (offset & 7)) & 0xFFFF;
  }

  // Moves just past the one bit that ends the first run of eleven or more zeros
  // at or after the position. Fails, the position unchanged, when the search
  // reaches the window's end.
  bool FindNextEol() { return MoveTo(FindEolFrom(window_, order_, bitOffset())); }

  // Succeeds only if the next 11 bits are zeros: moves past them, any further
  // zeros and the one that ends them. Fails, the position unchanged, otherwise.
  // Most EOLs end within the cached bits: then the first one bit there
  // decides, if it lies inside the window.
  bool TakeEolHere() {
    if (FillCache()) {
      const uint32_t zeros = static_cast<uint32_t>(std::countr_zero(cache_));
      if (zeros < kEolZeros) return false;
      if (zeros < CachedBitCount() && bitOffset() + zeros < kSearchWindowBits) {
        Take(zeros + 1);
        return true;
      }
    }
    return MoveTo(TakeEolFrom(window_, order_, bitOffset()));
  }

  // The next bit, taken.
  uint32_t TakeBit() {
    if (!FillCache()) {
      // Beyond the window: read where it stands, as the peeks do.
      const uint32_t bit = PeekBits(1);
      Advance(1);
      return bit;
    }
    const uint32_t bit = CachedBits() & 1;
    Take(1);
    return bit;
  }

  // A white or black run, make-up and terminating codes together. On an EOL,
  // fill or invalid code the position is left at the first of the last twelve
  // bits of an EOL (kEarlyEol, kEarlyFillEol, kSkippedToEol), or where the failed
  // search began (kNoEolFound).
  RunRead DecodeWhiteRun();
  RunRead DecodeBlackRun();

  // A two-dimensional mode code (never Extension or Undecided), with the same
  // position rules as the run readers.
  ModeRead ReadModeCode();

  // The common case of ReadModeCode: a mode code that one lookup settles,
  // taken. False, nothing taken, for an EOL, fill, an invalid or an extension
  // code, and for a code beyond the window.
  bool TakeModeCode(ModeStep& step) {
    if (!FillCache()) return false;
    // V0, the commonest code and a single 1 bit, without waiting for a lookup.
    if ((CachedBits() & 1) != 0) {
      Take(1);
      step = {ModeCode::V0, 1};
      return true;
    }
    step = kModeCodeTable[CachedBits() & 0x7F];
    if (step.mode >= ModeCode::Extension) return false;
    Take(step.length);
    return true;
  }

  // The common case of DecodeWhiteRun and DecodeBlackRun, a terminating code
  // that the first lookup settles (white codes of up to 8 bits, black codes
  // of 2 to 4 bits): taken, its run in length. False, nothing taken, for
  // every other code, which the full readers then read.
  bool TakeShortWhiteRun(uint32_t& length) {
    if (cache_ < kCacheHoldsCode) return false;
    const uint32_t entry = kWhiteCodeTable[CachedBits() & 0xFF];
    if ((entry & 0x01) != 0) return false;
    Take((entry & 0xFF) >> 1);
    length = entry >> 8;
    return true;
  }
  bool TakeShortBlackRun(uint32_t& length) {
    if (cache_ < kCacheHoldsCode) return false;
    const uint32_t entry = kBlackShortTable[CachedBits() & 0xF];
    if (entry >= kBlackBegins0001) return false;
    Take(entry & 7);
    length = entry >> 3;
    return true;
  }

  // Takes the terminating code of a zero-length run of the colour when it is
  // the next code; false, the position unchanged, otherwise.
  bool TakeZeroLengthRun(bool black) {
    if (!FillCache()) return false;
    const ZeroRunCode& code = black ? kBlackZeroRun : kWhiteZeroRun;
    if ((CachedBits() & code.mask) != code.index) return false;
    Take(code.length);
    return true;
  }

 private:
  // Every code the readers take fits in this many bits, the peeks that tell an
  // EOL from fill or an invalid code included.
  static constexpr uint32_t kLongestCodeBits = 16;

  uint8_t StreamByte(uint32_t index) const {
    const uint8_t byte = window_[index];
    return order_ == BitOrder::MsbFirst ? kBitReversal[byte] : byte;
  }

  bool MoveTo(uint32_t offset) {
    if (offset == kNoEolHere) return false;
    SetBitOffset(offset);
    return true;
  }

  // The code readers take their bits from a cache of the next bits in stream
  // order, first bit in bit 0, with a one bit just above them: taking bits
  // shifts them out, and fewer than a code's bits are left when the cache is
  // below 2 to the power of that many. It is loaded from eight bytes at the
  // position's byte.
  static constexpr uint32_t kCachedBits = 56;
  static constexpr uint64_t kCacheHoldsCode = uint64_t{1} << kLongestCodeBits;

  // Makes sure the cache holds the bits of the next code; false when that
  // code would start beyond the window. Peeks never check the window's end,
  // but a code that starts beyond it would read past the readable slack; such
  // a line has run for a whole window and is given up as if no EOL had been
  // found.
  bool FillCache() { return cache_ >= kCacheHoldsCode || RefillCache(); }
  bool RefillCache() {
    const uint32_t offset = bitOffset();
    if (offset >= kSearchWindowBits) return false;
    const uint32_t byte = offset >> 3;
    uint64_t word = LoadLittleEndian64(window_ + byte);
    if (order_ == BitOrder::MsbFirst) word = ReverseBitsOfEachByte(word);
    // Only the bits of codes that start inside the window are cached, so that
    // a code beyond it always comes here first.
    const uint32_t toWindowEnd = kSearchWindowBits + kLongestCodeBits - 1 - offset;
    const uint32_t cachedBits = toWindowEnd < kCachedBits ? toWindowEnd : kCachedBits;
    cacheEnd_ = offset + cachedBits;
    const uint64_t end = uint64_t{1} << cachedBits;
    cache_ = ((word >> (offset & 7)) & (end - 1)) | end;
    return true;
  }
  uint32_t CachedBits() const { return static_cast<uint32_t>(cache_); }
  uint32_t CachedBitCount() const { return static_cast<uint32_t>(std::bit_width(cache_)) - 1; }
  void Take(uint32_t bits) { cache_ >>= bits; }

  // Resolves an EOL, fill or invalid code by searching for the next EOL: the
  // position then stands on its last twelve bits and found is the result.
  DecodeResult SearchEol(DecodeResult found) {
    if (!FindNextEol()) return kNoEolFound;
    GoBack(kEolBits);
    return found;
  }

  // An EOL is eleven zeros and a one; after a code reader meets one it stands
  // on these last twelve bits.
  static constexpr uint32_t kEolBits = 12;
  static constexpr uint32_t kEolZeros = 11;

  const uint8_t* window_ = nullptr;
  uint32_t windowStartByte_ = 0;  // from the origin
  uint64_t cache_ = 1;
  // The bit offset from the window start of the bit after the cached ones;
  // the position is that less the cached bits not yet taken.
  uint32_t cacheEnd_ = 0;
  BitOrder order_ = BitOrder::LsbFirst;
};

// The code readers are defined here so that the line decoder's loops hold the
// reader's state in registers.

inline RunRead BitReader::DecodeWhiteRun() {
  // A second make-up code before the terminating code replaces the first.
  uint16_t pendingMakeup = 0;
  for (;;) {
    if (!FillCache()) return {0, kNoEolFound};
    const uint16_t entry = kWhiteCodeTable[CachedBits() & 0xFF];
    const uint32_t low = entry & 0xFF;
    const uint32_t high = entry >> 8;
    if ((low & 0x01) == 0) {  // terminating code
      Take(low >> 1);
      return {static_cast<uint16_t>(high + pendingMakeup), kLineComplete};
    }
    if ((low & 0x02) == 0) {  // make-up code of up to 8 bits
      Take(low >> 2);
      pendingMakeup = static_cast<uint16_t>(high * 64);
      continue;
    }
    if ((low & 0x04) == 0) {  // nine-bit make-up code: the ninth bit picks one of a pair
      const uint32_t ninth = CachedBits() >> 8 & 1;
      pendingMakeup = static_cast<uint16_t>(kWhiteLongMakeupTable[2 * (low >> 3) + ninth] * 64);
      Take(9);
      continue;
    }
    if ((low & 0x08) == 0) {  // eight zeros, nothing consumed
      const uint32_t next12 = CachedBits() & 0xFFF;
      if (next12 == 0x800) return {0, kEarlyEol};  // eleven zeros and a one: an EOL here
      return {0, SearchEol(next12 == 0 ? kEarlyFillEol : kSkippedToEol)};
    }
    // 00000001: an extended make-up code of 11 or 12 bits.
    const uint8_t extended = kExtendedMakeupTable[CachedBits() >> 8 & 0xF];
    pendingMakeup = static_cast<uint16_t>((extended & 0x7F) * 64);
    Take((extended & 0x80) != 0 ? 12 : 11);
  }
}

inline RunRead BitReader::DecodeBlackRun() {
  uint16_t pendingMakeup = 0;
  for (;;) {
    if (!FillCache()) return {0, kNoEolFound};
    const uint8_t entry = kBlackShortTable[CachedBits() & 0xF];
    if (entry < kBlackBegins0001) {  // runs 1 to 6, codes of 2 to 4 bits
      Take(entry & 7);
      return {static_cast<uint16_t>((entry >> 3) + pendingMakeup), kLineComplete};
    }
    if (entry == kBlackBegins0001) {
      const uint8_t middle = kBlackMiddleTable[CachedBits() >> 4 & 3];
      Take(4 + (middle & 3u));
      return {static_cast<uint16_t>((middle >> 2) + pendingMakeup), kLineComplete};
    }
    const uint16_t longEntry = kBlackLongTable[CachedBits() >> 4 & 0x1FF];
    const uint32_t low = longEntry & 0xFF;
    const uint32_t high = longEntry >> 8;
    if ((low & 0xC0) == 0) {
      Take(4 + low);
      if ((high & 1) != 0) {  // make-up code
        pendingMakeup = static_cast<uint16_t>((high >> 1) * 64);
        continue;
      }
      return {static_cast<uint16_t>((high >> 1) + pendingMakeup), kLineComplete};
    }
    // The position is still on the code's first bit.
    if (low == kBlackLongEol) return {0, kEarlyEol};
    return {0, SearchEol(low == kBlackLongZeros ? kEarlyFillEol : kSkippedToEol)};
  }
}

inline ModeRead BitReader::ReadModeCode() {
  if (!FillCache()) return {ModeCode::Undecided, kNoEolFound};
  const ModeStep step = kModeCodeTable[CachedBits() & 0x7F];
  // Every mode below the extension is settled.
  static_assert(ModeCode::Extension > ModeCode::VL3 && ModeCode::Undecided > ModeCode::Extension);
  if (step.mode < ModeCode::Extension) {
    Take(step.length);
    return {step.mode, kLineComplete};
  }
  // The position is still on the code's first bit.
  if (step.mode == ModeCode::Extension) {
    // The extension's contents are not read: go on at the next EOL.
    return {ModeCode::Extension, SearchEol(kSkippedToEol)};
  }
  // Seven zeros: an EOL, fill, or an invalid code, told apart by the next 5 bits.
  const uint32_t next5 = CachedBits() >> 7 & 0x1F;
  if (next5 == 0x10) return {ModeCode::Undecided, kEarlyEol};  // 00001: eleven zeros and a one
  return {ModeCode::Undecided, SearchEol(next5 == 0 ? kEarlyFillEol : kSkippedToEol)};
}

}  // namespace qob::t4
