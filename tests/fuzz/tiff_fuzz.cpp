// Fuzzes TIFF input: the bytes, served from memory, are identified as a TIFF
// file and every page is read into the page store as the viewer reads it,
// through libtiff's directory reading and decoders and our row writer
// (scaling of wide pages included).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "container/fax_file.h"
#include "container/tiff_file.h"
#include "platform/ems.h"
#include "store/page_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qob;
  static bool storeOpen = store::OpenPageStore(store::kStorePageCount) == 1;
  if (!storeOpen) std::abort();
  container::FaxFile& file = container::CurrentFaxFile();
  file.format = container::FaxFormat::Tiff;
  file.currentPage = 0;
  file.lastPage = -1;
  try {
    container::MemorySource header(data, size);
    if (container::ReadTiffHeader(header) != 0) return 0;
    if (file.lastPage < 0 || file.lastPage > 98) std::abort();
    for (int page = 0; page <= file.lastPage; ++page) {
      file.currentPage = int16_t(page);
      container::MemorySource source(data, size);
      // Every other input stops at the error-line limit, as the viewer does.
      if (container::ReadTiffPage(source, (size & 1) != 0 ? 300 : 0) != 0) continue;
      // The page must fit the store it was written to.
      if (file.totalLines % 32 != 0 || file.totalLines > 2944 || file.totalLines < 32) std::abort();
      if (file.width < 32 || file.width > 2048 || file.width % 32 != 0) std::abort();
    }
  } catch (const store::MappingFailure&) {
  }
  return 0;
}
