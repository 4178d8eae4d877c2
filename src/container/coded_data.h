// The coded-data buffer that feeds a page's T.4 data to the line decoder in
// loads of up to 32768 bytes, its refill and the stopper sequence that ends
// every load.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qob::container {

// Bit positions in the buffer: byte offset from the buffer's first byte times
// 8 plus the bit number in the file's bit order (the line decoder's
// BitAddress with its origin at CodedData().data()).
using CodedBit = uint32_t;

inline constexpr size_t kCodedDataBytes = 32768;
inline constexpr size_t kStopperBytes = 12;
// Bytes that stay readable past the data: the stopper, the line decoder's
// 8192-byte search window and peeks from any window start inside the data,
// and the decode log's dump of 17 bytes past a line. Their content never
// decides a stored line: a line that reaches them is decoded again after a
// refill.
inline constexpr size_t kCodedDataSlackBytes = 8192 + 64;
inline constexpr size_t kCodedDataBufferBytes = kCodedDataBytes + kCodedDataSlackBytes;
inline constexpr uint32_t kNoPageLimit = 0xFFFFFFFF;

// The one coded-data buffer of the run (zero-filled at start). Outside page
// decoding it serves as scratch memory (font loader, rotated blitters).
std::array<uint8_t, kCodedDataBufferBytes>& CodedData();

// The refill state of the page being decoded.
struct RefillState {
  uint32_t remainingBytes = 0;  // bytes of the page still to be read; kNoPageLimit: no limit
  bool endOfData = false;       // a read returned fewer bytes than asked
};
const RefillState& CodedDataRefillState();

// Keeps the bytes from the one holding lineStartBit to validEndBit, moved to
// the start of the buffer, reads up to 32768 bytes in all after them from the
// open file and appends the stopper. pageLimit non-zero starts a page (the
// page's byte count, kNoPageLimit for none); 0 continues it. Returns the new
// valid end, bufferStartBit + (kept + read) * 8, or 0 when no more data can
// be had. The caller resumes at bufferStartBit + lineStartBit % 8.
CodedBit RefillCodedData(int handle, CodedBit bufferStartBit, CodedBit validEndBit,
                         CodedBit lineStartBit, uint32_t pageLimit);

// Writes the stopper sequence for the FaxFile's coding and bit order at `end`
// (12 bytes must be writable there): six EOL codes in the form of a
// return-to-control, so that a line running off the data stops at once.
void AppendStopper(uint8_t* end);

}  // namespace qob::container
