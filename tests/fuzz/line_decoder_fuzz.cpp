// Decodes any bytes as coded lines, line after line, at any width, in either
// bit order, MH or MR: no access outside the rows or the readable slack after
// the data, every call moves the position on, and the fast path for clean
// lines decodes as the careful decoder does.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "t4/line_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qob::t4;
  if (size < 3) return 0;
  const uint16_t width = static_cast<uint16_t>(1 + ((data[0] | data[1] << 8) % 2048));
  const uint8_t flags = data[2];
  data += 3;
  size -= 3;
  // The coded data with exactly the slack the decoder may read past a window start.
  const size_t bufferSize = size + kReadableSlackBytes;
  auto buffer = std::make_unique<uint8_t[]>(bufferSize);
  std::memcpy(buffer.get(), data, size);
  std::memset(buffer.get() + size, (flags & 4) != 0 ? 0x00 : 0xFF, kReadableSlackBytes);

  const size_t rowBytes = (width + 7u) / 8;
  const size_t referenceBytes = width / 8u;
  auto rows = std::make_unique<uint8_t[]>(rowBytes);
  auto reference =
      std::make_unique<uint8_t[]>(referenceBytes);  // exact: any read past it is caught
  std::memset(reference.get(), 0xFF, referenceBytes);

  LineDecoder decoder;
  decoder.SetupLineDecoder(width, BitOrderOf(flags & 1), buffer.get());
  const bool modifiedRead = (flags & 2) != 0;
  // The fast path for clean lines, the careful decoder and the decoder
  // reading its reference row, line after line, give the same results,
  // positions and rows.
  auto carefulRow = std::make_unique<uint8_t[]>(rowBytes);
  auto byReferenceRow = std::make_unique<uint8_t[]>(rowBytes);
  ChangingElements elements[2];
  decoder.SetWhiteElements(elements[0]);
  ChangingElements carefulElements[2];
  decoder.SetWhiteElements(carefulElements[0]);
  BitAddress position = 0;
  for (int line = 0; line < 3000 && position < size * 8; ++line) {
    BitAddress end = 0;
    BitAddress carefulEnd = 0;
    BitAddress referenceRowEnd = 0;
    const int in = line % 2;
    std::memcpy(carefulRow.get(), rows.get(), rowBytes);
    std::memcpy(byReferenceRow.get(), rows.get(), rowBytes);
    DecodeResult result;
    DecodeResult carefulResult;
    DecodeResult referenceRowResult;
    if (modifiedRead) {
      result = decoder.DecodeLineMR(position, end, rows.get(), elements[in], elements[1 - in]);
      carefulResult = decoder.DecodeLineMRCarefully(position, carefulEnd, carefulRow.get(),
                                                    carefulElements[in], carefulElements[1 - in]);
      referenceRowResult =
          decoder.DecodeLineMR(position, referenceRowEnd, byReferenceRow.get(), reference.get());
    } else {
      result = decoder.DecodeLineMH(position, end, rows.get());
      carefulResult = decoder.DecodeLineMHCarefully(position, carefulEnd, carefulRow.get());
      referenceRowResult = decoder.DecodeLineMH(position, referenceRowEnd, byReferenceRow.get());
    }
    if (result != carefulResult || end != carefulEnd) std::abort();
    if (result != referenceRowResult || end != referenceRowEnd) std::abort();
    if (std::memcmp(rows.get(), carefulRow.get(), rowBytes) != 0) std::abort();
    if (std::memcmp(rows.get(), byReferenceRow.get(), rowBytes) != 0) std::abort();
    if (end <= position) std::abort();  // a driver stepping by end would never finish
    if (result > kNoEolFound) std::abort();
    std::memcpy(reference.get(), rows.get(), referenceBytes);
    position = end;
  }
  BitAddress pair = 0;
  decoder.CheckEolPairMH(0, pair);
  decoder.CheckEolPairMR(0, pair);
  return 0;
}
