// Fuzzes raw coded data (/DEF) with the page decoder behind it. The first
// bytes choose what the command line would give: width, resolution, coding,
// bit order, end-of-page settings and the header offset; the whole input is
// the file.
#include "fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qob;
  fuzz::CommandLine line;
  if (size >= 4) {
    line = fuzz::CommandLineFrom(data[0], data[1]);
    // Mostly small offsets inside the file; now and then any of 0 to 9999.
    line.headerOffset = (data[3] & 0x80) ? int16_t((data[2] | (data[3] & 0x7F) << 8) % 10000)
                                         : int16_t(data[2] % 16);
  }
  return fuzz::ProduceAllPages(container::FaxFormat::RawCoded, line, data, size);
}
