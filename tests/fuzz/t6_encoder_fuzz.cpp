// Fuzzes the T.6 encoder: the first two bytes give the row width (1 to
// 4096), the rest are the rows, as many whole rows as there are, each row
// copied into a buffer of its own size so that any read past it shows.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "t4/t6_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int width = 1 + ((data[0] << 8 | data[1]) & 0xFFF);
  const size_t rowBytes = static_cast<size_t>(width + 7) / 8;
  data += 2;
  size -= 2;
  std::vector<uint8_t> out;
  qob::t4::T6Encoder encoder(width, out);
  for (; size >= rowBytes; data += rowBytes, size -= rowBytes) {
    std::vector<uint8_t> row(data, data + rowBytes);
    encoder.EncodeRow(row.data());
  }
  encoder.Finish();
  // Every page ends with EOFB: two EOLs, then zero bits to the byte's end.
  if (out.size() < 3) std::abort();
  return 0;
}
