// The page headers of the FFF and Let's Beat Fax containers and the page
// chaining they give: where the next page begins and whether this page is
// the last.
#pragma once

#include <cstdint>

namespace qob::container {

inline constexpr int kPageHeaderBytes = 16;

// Reads the 16-byte FFF page header of page currentPage at the file's
// position: resolution, width, coding, bit order, pageOffset[currentPage + 1]
// and, for a length field of 0, lastPage. 1, or 0 when fewer than 16 bytes
// could be read.
int ReadFffPageHeader(int handle);

// Reads the 16-byte Let's Beat Fax page header likewise (MH, most significant
// bit first). Its width is taken as the coded line width; the FaxFile's width
// becomes the store width, that width rounded up to a multiple of 32 pixels,
// when it is 1 to 2048 and is left alone otherwise (such a page cannot be
// decoded). 1, or 0 when fewer than 16 bytes could be read.
int ReadBtfPageHeader(int handle);

// Pixels per coded line of the current page: the width of the last Let's
// Beat Fax page header for that format (any 16-bit value), FaxFile.width for
// the others.
uint16_t CodedLineWidth();

// The store width for a coded width of 1 to 2048 pixels: rows stay whole
// bytes and whole 32-pixel units.
constexpr int16_t StoreWidth(uint16_t codedWidth) {
  return static_cast<int16_t>((codedWidth + 31) / 32 * 32);
}

}  // namespace qob::container
