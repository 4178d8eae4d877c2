// What every container fuzz target does with its input: the bytes become a
// fax file, which is identified and whose pages are produced as the viewer
// produces them (up to 99, stopping at the last), so that the container
// reader, the refill and the decoder all see the input.
#pragma once

#include <sys/mman.h>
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

// The input as a file the program opens by name, held in memory: a memfd,
// named through /proc/self/fd, which the DOS layer opens, reads and seeks as
// any host file. Nothing is written to a disk, and nothing is left behind.
class MemoryInput {
 public:
  MemoryInput() : descriptor_(::memfd_create("qob-fuzz-input", MFD_CLOEXEC)) {
    if (descriptor_ < 0) {
      std::perror("memfd_create");
      std::abort();
    }
    name_ = "/proc/self/fd/" + std::to_string(descriptor_);
  }
  MemoryInput(const MemoryInput&) = delete;
  MemoryInput& operator=(const MemoryInput&) = delete;

  // Makes the file hold exactly these bytes.
  void Hold(const uint8_t* data, size_t size) {
    if (::ftruncate(descriptor_, static_cast<off_t>(size)) != 0) std::abort();
    for (size_t done = 0; done < size;) {
      const ssize_t put = ::pwrite(descriptor_, data + done, size - done, static_cast<off_t>(done));
      if (put <= 0) std::abort();
      done += static_cast<size_t>(put);
    }
  }
  // The name that opens it.
  const std::string& name() const { return name_; }

 private:
  int descriptor_;
  std::string name_;
};

// The one input file of the process.
inline MemoryInput& Input() {
  static MemoryInput input;
  return input;
}

inline int ProduceAllPages(container::FaxFormat format, const CommandLine& line,
                           const uint8_t* data, size_t size) {
  static bool storeOpen = store::OpenPageStore(store::kStorePageCount) == 1;
  if (!storeOpen) std::abort();
  Input().Hold(data, size);

  container::FaxFile& file = container::CurrentFaxFile();
  file.name = Input().name();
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
