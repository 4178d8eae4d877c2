// Fuzzes the search for raw T.4 parameters: any bytes give parameters in
// their ranges, or no EOL, without reading outside the data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "t4/raw_parameters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's size, so that a read past it is caught.
  const std::vector<uint8_t> bytes(data, data + size);
  const qob::t4::RawParameters found = qob::t4::DetectRawParameters(bytes.data(), bytes.size());
  if (!found.eolFound) return 0;
  if (found.bitOrder < 0 || found.bitOrder > 1 || found.coding < 0 || found.coding > 1 ||
      (found.width != 1728 && found.width != 2048) || found.resolution < 0 ||
      found.resolution > 1) {
    std::abort();
  }
  return 0;
}
