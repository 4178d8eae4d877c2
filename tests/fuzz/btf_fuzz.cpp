// Fuzzes the Let's Beat Fax reader with the page decoder behind it. Bytes 3 and 4 of the
// file header, which the reader skips, choose the coding, bit order and
// end-of-page settings the command line would give.
#include "fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qob;
  fuzz::CommandLine line =
      size > 3 ? fuzz::CommandLineFrom(data[3], size > 4 ? data[4] : 0) : fuzz::CommandLine{};
  return fuzz::ProduceAllPages(container::FaxFormat::LetsBeatFax, line, data, size);
}
