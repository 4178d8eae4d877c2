// The two ways through the rows of the page image: a writer that fills a page
// line after line, as the decoder and the page readers produce it, and a
// reader that finds any row by its number, as the blitters and the converter
// take them.
#pragma once

#include <cstdint>

#include "store/page_store.h"

namespace qob::store {

// Whether a writer moving on to the next logical page takes the last row
// along into its carry slot (slot 0), where the two-dimensional first line of
// that page finds its reference row.
enum class RowCarry { None, LastRow };

// Writes a page's lines in order from the top. A line takes rowsPerLine rows:
// one at fine resolution; two at normal, standing in the second until the
// normal-resolution completion doubles it. The first line goes to slot
// rowsPerLine of logical page 0, and the next logical page is mapped as soon
// as a line has taken slot 60, whether or not another line follows, so that
// the mappings of a page are those of the store's designed walk. A mapping
// failure throws MappingFailure to the recovery point.
class RowWriter {
 public:
  // Maps logical page 0.
  RowWriter(int rowBytes, int rowsPerLine);

  // The current line's row: rowBytes bytes, 1 = white.
  uint8_t* Row() const { return row_; }
  // The row just above the current line's row.
  uint8_t* RowAbove() const { return row_ - rowBytes_; }
  // Slot 0 of the logical page now mapped.
  uint8_t* CarrySlot() const { return window_; }

  // Moves on to the next line.
  void Advance(RowCarry carry = RowCarry::None) {
    if (slot_ >= kRowsPerStorePage) return NextStorePage(carry);
    slot_ += rowsPerLine_;
    row_ += lineBytes_;
  }

  // Writes fill rows after `lines` lines, one a line: alternate rows of 55h
  // and 00h bytes, the first 55h when `lines` is even, up to the next multiple
  // of 32 lines (32 rows when `lines` is one already). Returns that multiple.
  int AddFillRows(int lines);

  // From the line now current, goes back one row and from there on writes one
  // row a line: the fill after a normal-resolution page's lines are doubled,
  // which starts in the row above the line after the last.
  void ContinueInSingleRows();

 private:
  void NextStorePage(RowCarry carry);

  int rowBytes_;
  int rowsPerLine_;
  int lineBytes_;  // rowsPerLine_ rows
  int storePage_ = 0;
  uint8_t* window_ = nullptr;
  int slot_ = 0;  // of the current line's row, 1 to 60
  uint8_t* row_ = nullptr;
};

// Finds rows of the page image by their number, mapping a row's logical page
// when a row of another one is asked for. Walks that go through the rows in
// order (either way) change the mapping only where they cross a logical
// page's boundary. The address of a row is good until a row of another
// logical page is asked for. A mapping failure throws MappingFailure.
class RowReader {
 public:
  explicit RowReader(int rowBytes) : rowBytes_(rowBytes) {}

  const uint8_t* Row(int row) {
    const int slot = row - firstRow_;
    if (slot < 0 || slot >= kRowsPerStorePage) return MapRow(row);
    return window_ + (slot + 1) * rowBytes_;
  }

 private:
  const uint8_t* MapRow(int row) {
    const uint8_t* address = MapRowOrAbort(row, rowBytes_);
    firstRow_ = RowStorePage(row) * kRowsPerStorePage;
    window_ = address - RowOffset(row, rowBytes_);
    return address;
  }

  int rowBytes_;
  int firstRow_ = -kRowsPerStorePage;  // the first row of the mapped logical page
  const uint8_t* window_ = nullptr;
};

}  // namespace qob::store
