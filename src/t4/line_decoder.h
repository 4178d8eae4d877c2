// The line decoder: turns one coded line of a Group 3 fax page, Modified
// Huffman or Modified READ, into one row of the page image, and recognises the
// end-of-page run of EOLs one pair at a time.
#pragma once

#include <cstdint>

#include "t4/bit_reader.h"

namespace qob::t4 {

// Sets the decoder up for a page: the line width in pixels (1 to 2048), the bit
// order (0 least significant bit first, anything else most significant first)
// and origin, the memory BitAddress 0 designates (the first byte of the coded
// data; the windows' 32-byte rounding counts from it).
//
// Every entry below reads the coded data through a search window that starts
// at source / 256 * 32 bytes from origin, and may read up to
// kReadableSlackBytes from there: the buffer must be readable that far, though
// what it holds past the valid data does not matter.
void SetupLineDecoder(uint16_t width, uint16_t bitOrder, const uint8_t* origin);

// Decodes the line whose EOL starts at source into row (one bit per pixel, most
// significant bit leftmost, 1 white) and stores in end the BitAddress at which
// the next call is to start. Writes ceil(width / 8) bytes of row at most.
DecodeResult DecodeLineMH(BitAddress source, BitAddress& end, uint8_t* row);

// As DecodeLineMH for Modified READ: the tag bit after the EOL selects a one- or
// a two-dimensional line, the latter coded against referenceRow, of which
// floor(width / 8) bytes are read at most. row and referenceRow must not overlap.
DecodeResult DecodeLineMR(BitAddress source, BitAddress& end, uint8_t* row,
                          const uint8_t* referenceRow);

// At source an EOL: 1 when another EOL follows at once, position then set to the
// first bit of that second EOL's last twelve bits; 0 otherwise, position unwritten.
int CheckEolPairMH(BitAddress source, BitAddress& position);

// As CheckEolPairMH for Modified READ: each EOL of the pair is followed by a
// one-dimensional tag bit, and source is taken to be an EOL without fill.
int CheckEolPairMR(BitAddress source, BitAddress& position);

}  // namespace qob::t4
