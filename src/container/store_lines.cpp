// The line writer over the page store.
#include "container/store_lines.h"

#include <cstring>

#include "store/page_store.h"

namespace qob::container {

// Steps through the store's rows one mapped page at a time, with used_ counting the slots taken in
// the window and slot_ naming the row to write.
StoreLineWriter::StoreLineWriter(int rowBytes, int rowsPerLine)
    : rowBytes_(rowBytes), rowsPerLine_(rowsPerLine) {
  window_ = store::MapPageOrAbort(0);
  slot_ = rowsPerLine_;
}

void StoreLineWriter::Advance() {
  used_ += rowsPerLine_;
  if (used_ >= store::kRowsPerStorePage) {
    used_ = 0;
    window_ = store::MapPageOrAbort(++storePage_);
    slot_ = rowsPerLine_;
  } else {
    slot_ += rowsPerLine_;
  }
}

int StoreLineWriter::AddFillRows(int lines) {
  // A count already at a multiple of 32 gets 32 more rows: 64 becomes 96, while 100 becomes 128.
  for (int fill = lines % 32; fill < 32; ++fill) {
    std::memset(Row(), fill % 2 == 0 ? 0x55 : 0x00, static_cast<size_t>(rowBytes_));
    ++lines;
    Advance();
  }
  return lines;
}

}  // namespace qob::container
