// The page store: the current page's image in 50 logical pages of expanded
// memory, seen through one 16 KB window, and the row layout shared by every
// writer and reader of the image.
#pragma once

#include <array>
#include <cstdint>
#include <exception>

namespace qob::store {

inline constexpr int kStorePageCount = 50;
inline constexpr int kStorePageBytes = 16384;
inline constexpr int kRowsPerStorePage = 60;
inline constexpr int kMaxRowBytes = 256;
// Coded lines stored at most, and at normal resolution (two rows each).
inline constexpr int kMaxFineLines = 2936;
inline constexpr int kMaxNormalLines = 1436;

// Opens the store with the given number of logical pages; 1 on success, 0 when
// EMS is missing, short of free pages or has no usable physical page.
int OpenPageStore(int pages);

// Maps logical page n into the window and returns the window's address, or
// nullptr when the driver refuses. An address is good only until the next
// MapPage: every user maps the page it needs before it touches the window.
uint8_t* MapPage(int logicalPage);

// A failure to map a logical page while a page is produced or drawn: the
// program's one non-local exit. Thrown by MapPageOrAbort and caught only at
// the recovery point of the run (and by the converter's page loop), which
// abandons the work and reports the mapping failure.
class MappingFailure : public std::exception {
 public:
  const char* what() const noexcept override { return "page store mapping failed"; }
};

// MapPage, throwing MappingFailure when the mapping fails.
uint8_t* MapPageOrAbort(int logicalPage);

// Releases the logical pages: 1 when the driver released them, 0 otherwise.
int ClosePageStore();

// Image row r lies in logical page r / 60 at this byte offset of the window;
// slot 0 of every logical page is the carry slot.
constexpr int RowOffset(int row, int rowBytes) {
  return ((row % kRowsPerStorePage) + 1) * rowBytes;
}
constexpr int RowStorePage(int row) {
  return row / kRowsPerStorePage;
}

// Maps the logical page of image row `row` and returns the row's address in
// the window; MapPageOrAbort's failure.
inline uint8_t* MapRowOrAbort(int row, int rowBytes) {
  return MapPageOrAbort(RowStorePage(row)) + RowOffset(row, rowBytes);
}

// The one row buffer shared by the page writers (the carry row, a bitmap line).
std::array<uint8_t, kMaxRowBytes>& RowBuffer();

}  // namespace qob::store
