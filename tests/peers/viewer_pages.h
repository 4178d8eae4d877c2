// Produces every page of a fax file as the viewer does (identify, then page
// by page until the last one is known and reached) and reads each page image
// back from the page store.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container/fax_file.h"
#include "container/identify.h"
#include "container/raw_bitmap.h"
#include "platform/ems.h"
#include "store/page_store.h"
#include "t4/decode_page.h"
#include "t4enc/t4enc.h"

namespace qob::peers {

// The format fields the command line fills; STARFAX, FFF and BTF headers
// overwrite what they carry.
struct CommandLineFormat {
  container::FaxFormat format = container::FaxFormat::Starfax;
  int width = 1728;
  bool fine = true;
  t4enc::Coding coding = t4enc::Coding::MH;
  t4enc::BitOrder bitOrder = t4enc::BitOrder::LsbFirst;
  int headerOffset = 0;
};

struct ProducedPage {
  int result = 0;  // DecodePage or ReadRawBitmap
  int width = 0;
  bool fine = true;
  int decodedLines = 0;
  int errorLines = 0;
  int totalLines = 0;
  t4enc::Bitmap image;  // the rows shown, without fill rows, 1 = black
  bool fillRowsRight = true;
};

struct ProducedFile {
  int identifyResult = 0;
  std::vector<ProducedPage> pages;
};

// Opens the page store once for the test binary, on a fresh emulated EMS.
inline void EnsurePageStore() {
  static bool open = [] {
    platform::MachineEms().reset(256, 0);
    return store::OpenPageStore(store::kStorePageCount) == 1;
  }();
  ASSERT_TRUE(open);
}

// Reads rows [0, rows) of the page image into a PBM-sense bitmap.
inline t4enc::Bitmap ReadPageImage(int width, int rows) {
  int rowBytes = width / 8;
  t4enc::Bitmap image(width, rows);
  for (int r = 0; r < rows; ++r) {
    const uint8_t* row = store::MapRowOrAbort(r, rowBytes);
    for (int i = 0; i < rowBytes; ++i) image.Row(r)[i] = uint8_t(~row[i]);
  }
  return image;
}

// Whether rows [from, to) are the fill rows: 0x55 on even rows, 0x00 on odd ones.
inline bool FillRowsRight(int width, int from, int to) {
  int rowBytes = width / 8;
  for (int r = from; r < to; ++r) {
    const uint8_t* row = store::MapRowOrAbort(r, rowBytes);
    for (int i = 0; i < rowBytes; ++i)
      if (row[i] != (r % 2 == 0 ? 0x55 : 0x00)) return false;
  }
  return true;
}

inline ProducedFile ProducePages(const std::string& path, const CommandLineFormat& format,
                                 const t4::DecodeOptions& options = {}) {
  EnsurePageStore();
  container::FaxFile& file = container::CurrentFaxFile();
  file.name = path;
  file.format = format.format;
  file.width = int16_t(format.width);
  file.resolution = format.fine ? 1 : 0;
  file.coding = int16_t(format.coding);
  file.bitOrder = int16_t(format.bitOrder);
  file.headerOffset = int16_t(format.headerOffset);
  file.currentPage = 0;
  file.lastPage = -1;
  ProducedFile produced;
  produced.identifyResult = container::IdentifyFaxFile();
  if (produced.identifyResult != 0) return produced;
  for (int page = 0; page < 99; ++page) {
    file.currentPage = int16_t(page);
    ProducedPage out;
    if (file.format == container::FaxFormat::RawBitmap) {
      out.result = container::ReadRawBitmap();
    } else {
      out.result = t4::DecodePage(options);
    }
    if (out.result == 0 && file.resolution != 1) t4::CompleteNormalResolution();
    out.width = file.width;
    out.fine = file.resolution == 1;
    out.decodedLines = file.decodedLines;
    out.errorLines = file.errorLines;
    out.totalLines = file.totalLines;
    if (out.result == 0) {
      int rows = out.fine ? out.decodedLines : 2 * out.decodedLines;
      out.image = ReadPageImage(out.width, rows);
      out.fillRowsRight = FillRowsRight(out.width, rows, out.totalLines);
    }
    produced.pages.push_back(std::move(out));
    if (produced.pages.back().result != 0 || file.format == container::FaxFormat::RawBitmap ||
        file.lastPage == page)
      break;
  }
  return produced;
}

// The image a normal-resolution page shows: every coded line twice.
inline t4enc::Bitmap DoubledRows(const t4enc::Bitmap& lines) {
  t4enc::Bitmap image(lines.width, 2 * lines.height);
  for (int y = 0; y < lines.height; ++y)
    for (int copy = 0; copy < 2; ++copy)
      std::copy(lines.Row(y), lines.Row(y) + lines.RowBytes(), image.Row(2 * y + copy));
  return image;
}

}  // namespace qob::peers
