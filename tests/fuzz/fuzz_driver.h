// What every container fuzz target does with its input: the bytes become a
// fax file, which is identified and whose pages are produced as the viewer
// produces them (up to 99, stopping at the last), so that the container
// reader, the refill and the decoder all see the input.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "container/fax_file.h"
#include "container/identify.h"
#include "container/raw_bitmap.h"
#include "platform/ems.h"
#include "store/page_store.h"
#include "t4/decode_page.h"

namespace qob::fuzz {

// The command-line side of a run, taken from input bytes the container does
// not read (or, for the headerless formats, from the first bytes).
struct CommandLine {
  int16_t width = 1728;
  int16_t resolution = 1;
  int16_t coding = 0;
  int16_t bitOrder = 0;
  int16_t headerOffset = 0;
  t4::DecodeOptions decode;
};

inline CommandLine CommandLineFrom(uint8_t flags, uint8_t more) {
  CommandLine line;
  line.width = (flags & 0x01) ? 2048 : 1728;
  line.resolution = (flags & 0x02) ? 0 : 1;
  line.coding = (flags & 0x04) ? 1 : 0;
  line.bitOrder = (flags & 0x08) ? 1 : 0;
  line.decode.rtcCount = 2 + (more + 4) % 7;  // 0 gives the default 6
  line.decode.errorLimit =
      (more & 0x80) ? t4::ErrorLineLimit::Ignored : t4::ErrorLineLimit::StopsPage;
  return line;
}

inline const std::string& InputPath() {
  static const std::string path = [] {
    const char* directory = std::getenv("TMPDIR");
    return std::string(directory != nullptr ? directory : "/tmp") + "/qob-fuzz-" +
           std::to_string(getpid()) + ".fax";
  }();
  return path;
}

inline bool WriteInput(const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(InputPath().c_str(), "wb");
  if (file == nullptr) return false;
  bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

inline int ProduceAllPages(container::FaxFormat format, const CommandLine& line,
                           const uint8_t* data, size_t size) {
  static bool storeOpen = store::OpenPageStore(store::kStorePageCount) == 1;
  if (!storeOpen) std::abort();
  if (!WriteInput(data, size)) std::abort();

  container::FaxFile& file = container::CurrentFaxFile();
  file.name = InputPath();
  file.format = format;
  file.width = line.width;
  file.resolution = line.resolution;
  file.coding = line.coding;
  file.bitOrder = line.bitOrder;
  file.headerOffset = line.headerOffset;
  file.currentPage = 0;
  file.lastPage = -1;
  try {
    if (container::IdentifyFaxFile() != 0) return 0;
    for (int page = 0; page < 99; ++page) {
      file.currentPage = int16_t(page);
      int result = format == container::FaxFormat::RawBitmap ? container::ReadRawBitmap()
                                                             : t4::DecodePage(line.decode);
      if (result != 0) break;
      if (file.resolution != 1) t4::CompleteNormalResolution();
      // The page must fit the store it was written to.
      if (file.totalLines % 32 != 0 || file.totalLines > 2944 || file.totalLines < 32) std::abort();
      if (format == container::FaxFormat::RawBitmap || file.lastPage == page) break;
    }
  } catch (const store::MappingFailure&) {
  }
  return 0;
}

}  // namespace qob::fuzz
