// Fuzzes the FFF reader with the page decoder behind it. Bytes 7 and 8 of the
// file header, which the reader skips, choose the coding, bit order and
// end-of-page settings the command line would give.
#include "fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qob;
  fuzz::CommandLine line =
      size > 7 ? fuzz::CommandLineFrom(data[7], size > 8 ? data[8] : 0) : fuzz::CommandLine{};
  return fuzz::ProduceAllPages(container::FaxFormat::Fff, line, data, size);
}
