// Fuzzes the raw bitmap reader (/BET). The first byte chooses width and
// resolution as the command line would; the whole input is the file.
#include "fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qob;
  fuzz::CommandLine line = size > 0 ? fuzz::CommandLineFrom(data[0], 0) : fuzz::CommandLine{};
  return fuzz::ProduceAllPages(container::FaxFormat::RawBitmap, line, data, size);
}
