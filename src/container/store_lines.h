// The page writer of the containers that fill the page store themselves (raw
// bitmaps, TIFF pages): line after line into the store's rows, then the fill
// rows that end the image.
#pragma once

#include <cstdint>

namespace qob::container {

// Walks the rows of the store a line at a time: a line takes rowsPerLine
// slots (one at fine resolution, two at normal, where the line stands in the
// second and the normal-resolution completion doubles it later), and the next
// logical page is mapped after slot 60. A mapping failure goes to the
// recovery point.
class StoreLineWriter {
 public:
  StoreLineWriter(int rowBytes, int rowsPerLine);

  // The store row of the current line (rowBytes bytes, 1 = white).
  uint8_t* Row() const { return window_ + slot_ * rowBytes_; }
  void Advance();
  // Writes the fill rows after `lines` lines, alternate 55h and 00h rows up
  // to a multiple of 32 lines, and returns that multiple.
  int AddFillRows(int lines);

 private:
  int rowBytes_;
  int rowsPerLine_;
  uint8_t* window_ = nullptr;
  int storePage_ = 0;
  int slot_ = 0;
  int used_ = 0;
};

}  // namespace qob::container
