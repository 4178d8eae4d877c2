// Fuzzes the STARFAX reader with the page decoder behind it. Bytes 2 and 3 of the
// file header, which the reader skips, choose the coding, bit order and
// end-of-page settings the command line would give.
#include "fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qob;
  fuzz::CommandLine line =
      size > 2 ? fuzz::CommandLineFrom(data[2], size > 3 ? data[3] : 0) : fuzz::CommandLine{};
  return fuzz::ProduceAllPages(container::FaxFormat::Starfax, line, data, size);
}
