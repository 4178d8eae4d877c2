// The row writer's moves between logical pages and its fill rows.
#include "store/page_rows.h"

#include <cstring>

namespace qob::store {

RowWriter::RowWriter(int rowBytes, int rowsPerLine)
    : rowBytes_(rowBytes),
      rowsPerLine_(rowsPerLine),
      lineBytes_(rowsPerLine * rowBytes),
      window_(MapPageOrAbort(0)),
      slot_(rowsPerLine),
      row_(window_ + rowsPerLine * rowBytes) {}

void RowWriter::NextStorePage(RowCarry carry) {
  // The carry row goes through the row buffer: the window shows one logical
  // page at a time.
  uint8_t* carried = RowBuffer().data();
  if (carry == RowCarry::LastRow) std::memcpy(carried, row_, static_cast<size_t>(rowBytes_));
  window_ = MapPageOrAbort(++storePage_);
  if (carry == RowCarry::LastRow) std::memcpy(window_, carried, static_cast<size_t>(rowBytes_));
  slot_ = rowsPerLine_;
  row_ = window_ + lineBytes_;
}

int RowWriter::AddFillRows(int lines) {
  for (int fill = lines % 32; fill < 32; ++fill) {
    std::memset(row_, fill % 2 == 0 ? 0x55 : 0x00, static_cast<size_t>(rowBytes_));
    ++lines;
    Advance();
  }
  return lines;
}

void RowWriter::ContinueInSingleRows() {
  rowsPerLine_ = 1;
  lineBytes_ = rowBytes_;
  --slot_;
  row_ -= rowBytes_;
}

}  // namespace qob::store
