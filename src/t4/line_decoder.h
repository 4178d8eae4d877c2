// The line decoder: turns one coded line of a Group 3 fax page, Modified
// Huffman or Modified READ, into one row of the page image, and recognises the
// end-of-page run of EOLs one pair at a time.
#pragma once

#include <array>
#include <cstdint>

#include "t4/bit_reader.h"

namespace qob::t4 {

// The changing elements of a row, as a two-dimensional line reads its
// reference row: the pixels, from the left, whose colour differs from the
// pixel before them (the first turns the white of an imaginary pixel before
// the row into black), within the reference end, floor(width / 8) * 8 pixels
// (the reference scan covers whole bytes only). A page's lines keep them, so
// that b1 and b2 are found without scanning the row's bits.
struct ChangingElements {
  static constexpr int kMaxElements = 2048;
  // Element i (from 0) is positions[i + 1]. positions[0] is 0 and the two
  // after the last element are the reference end, so that a scan in either
  // direction stops without a bounds check.
  uint16_t count = 0;
  std::array<uint16_t, kMaxElements + 3> positions;
};

// The line decoder of a page: the setup SetupLineDecoder makes once per page,
// and the entries that decode the page's lines and check its end-of-page run
// against it. Each entry keeps the state of its line in its own variables;
// the object holds nothing but the setup, so that every user (the page decode
// driver, a test) sets up its own and none sees another's.
class LineDecoder {
 public:
  // Sets the decoder up for a page: the line width in pixels (1 to 2048), the
  // bit order and origin, the memory BitAddress 0 designates (the first byte
  // of the coded data; the windows' 32-byte rounding counts from it).
  //
  // Every entry below reads the coded data through a search window that
  // starts at source / 256 * 32 bytes from origin, and may read up to
  // kReadableSlackBytes from there: the buffer must be readable that far,
  // though what it holds past the valid data does not matter.
  void SetupLineDecoder(uint16_t width, BitOrder order, const uint8_t* origin) {
    width_ = width;
    order_ = order;
    origin_ = origin;
  }

  // Decodes the line whose EOL starts at source into row (one bit per pixel,
  // most significant bit leftmost, 1 white) and stores in end the BitAddress
  // at which the next call is to start. Writes ceil(width / 8) bytes of row at
  // most.
  DecodeResult DecodeLineMH(BitAddress source, BitAddress& end, uint8_t* row) const;

  // As DecodeLineMH for Modified READ: the tag bit after the EOL selects a
  // one- or a two-dimensional line, the latter coded against the reference
  // row, given by its changing elements. Stores the changing elements of the
  // row decoded, whatever the result, in rowElements (which must not be
  // `reference`): they are the next line's reference when the row is kept.
  DecodeResult DecodeLineMR(BitAddress source, BitAddress& end, uint8_t* row,
                            const ChangingElements& reference, ChangingElements& rowElements) const;

  // DecodeLineMR against a reference row of which floor(width / 8) bytes are
  // read. row and referenceRow must not overlap.
  DecodeResult DecodeLineMR(BitAddress source, BitAddress& end, uint8_t* row,
                            const uint8_t* referenceRow) const;

  // The decoders without their fast path for clean lines: every line decoded
  // the one careful way that the fast path must agree with (results,
  // positions, rows and elements), for the tests that check it.
  DecodeResult DecodeLineMHCarefully(BitAddress source, BitAddress& end, uint8_t* row) const;
  DecodeResult DecodeLineMRCarefully(BitAddress source, BitAddress& end, uint8_t* row,
                                     const ChangingElements& reference,
                                     ChangingElements& rowElements) const;

  // The changing elements of a white row, and of the first floor(width / 8)
  // bytes of a row, at the width of the setup.
  void SetWhiteElements(ChangingElements& elements) const;
  void ReadChangingElements(const uint8_t* row, ChangingElements& elements) const;

  // At source an EOL: 1 when another EOL follows at once, position then set to
  // the first bit of that second EOL's last twelve bits; 0 otherwise, position
  // unwritten.
  int CheckEolPairMH(BitAddress source, BitAddress& position) const;

  // As CheckEolPairMH for Modified READ: each EOL of the pair is followed by a
  // one-dimensional tag bit, and source is taken to be an EOL without fill.
  int CheckEolPairMR(BitAddress source, BitAddress& position) const;

  uint16_t width() const { return width_; }
  BitOrder order() const { return order_; }
  const uint8_t* origin() const { return origin_; }

 private:
  uint16_t width_ = 0;
  BitOrder order_ = BitOrder::LsbFirst;
  const uint8_t* origin_ = nullptr;
};

}  // namespace qob::t4
