// The coded-data buffer, its refill and the stopper sequences.
#include "container/coded_data.h"

#include <cstring>

#include "container/fax_file.h"
#include "platform/byte_order.h"
#include "platform/dos.h"

namespace qob::container {
namespace {

// Six EOL codes, least significant bit first: MH as a return-to-control, MR
// with the 1 tag bit after each EOL.
constexpr uint8_t kStopperMH[11] = {0x00, 0x00, 0x00, 0x08, 0x80, 0x00,
                                    0x08, 0x80, 0x00, 0x08, 0x80};
constexpr uint8_t kStopperMR[12] = {0x00, 0x00, 0x00, 0x18, 0x00, 0x03,
                                    0x60, 0x00, 0x0C, 0x80, 0x01, 0x30};

RefillState& Refill() {
  static RefillState state;
  return state;
}

}  // namespace

std::array<uint8_t, kCodedDataBufferBytes>& CodedData() {
  alignas(64) static std::array<uint8_t, kCodedDataBufferBytes> buffer{};
  return buffer;
}

const RefillState& CodedDataRefillState() {
  return Refill();
}

CodedBit RefillCodedData(int handle, CodedBit bufferStartBit, CodedBit validEndBit,
                         CodedBit lineStartBit, uint32_t pageLimit) {
  RefillState& state = Refill();
  if (pageLimit != 0) {
    state.endOfData = false;
    state.remainingBytes = pageLimit;
  } else if (state.remainingBytes == 0 || state.endOfData) {
    return 0;
  }
  uint8_t* buffer = CodedData().data();
  // The kept bytes run from the byte holding the line's first bit to the end
  // of the valid data. Positions outside the data keep nothing, so that no
  // byte outside the 32768 data bytes is ever moved.
  size_t keep = 0;
  if (lineStartBit >= bufferStartBit && validEndBit >= bufferStartBit) {
    size_t lineByte = (lineStartBit - bufferStartBit) / 8;
    size_t validByte = (validEndBit - bufferStartBit) / 8;
    if (validByte > kCodedDataBytes) validByte = kCodedDataBytes;
    if (validByte > lineByte) {
      keep = validByte - lineByte;
      std::memmove(buffer, buffer + lineByte, keep);
    }
  }
  size_t want = kCodedDataBytes - keep;
  if (state.remainingBytes != kNoPageLimit) {
    if (want > state.remainingBytes) want = state.remainingBytes;
    state.remainingBytes -= static_cast<uint32_t>(want);
  }
  // A line longer than the whole buffer asks for nothing and ends the page.
  long got = want == 0 ? 0 : platform::dos::Read(handle, buffer + keep, want);
  if (got <= 0) return 0;
  if (static_cast<size_t>(got) < want) state.endOfData = true;
  AppendStopper(buffer + keep + static_cast<size_t>(got));
  return bufferStartBit + static_cast<CodedBit>((keep + static_cast<size_t>(got)) * 8);
}

void AppendStopper(uint8_t* end) {
  const FaxFile& fax = CurrentFaxFile();
  const uint8_t* stopper = fax.coding == 1 ? kStopperMR : kStopperMH;
  size_t length = fax.coding == 1 ? sizeof kStopperMR : sizeof kStopperMH;
  // The decoder takes any non-zero bit order as most significant bit first,
  // and so does the stopper, so that the two always read alike.
  bool reverse = fax.bitOrder != 0;
  for (size_t i = 0; i < length; ++i)
    end[i] = reverse ? platform::kBitReversal[stopper[i]] : stopper[i];
}

}  // namespace qob::container
