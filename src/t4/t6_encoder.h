// The ITU-T T.6 (Group 4) encoder: rows of a bilevel page coded two-dimensionally
// against the row above, as TIFF's CCITT Group 4 compression holds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qob::t4 {

// Codes one page row after row into a byte buffer the caller owns, appending
// to what it holds already. A row is (width + 7) / 8 bytes, the most
// significant bit of a byte its leftmost pixel, 1 = black (as PBM and a
// min-is-white TIFF store it); the bits past the width in its last byte may be
// anything. The bits go into the bytes most significant first (TIFF FillOrder 1).
//
// Each row is reduced to its changing elements, found a 64-bit word at a time,
// and coded in pass, vertical and horizontal modes against the list of the row
// before (an imaginary white row above the first), the two lists swapping
// places after every row. Elements that stand one for one on those above
// code as one run of V0 bits. A row the same as the one before codes without
// its list: a V0 for each element.
class T6Encoder {
 public:
  // width: pixels in a row; with none (0 or less) every row codes as nothing.
  T6Encoder(int width, std::vector<uint8_t>& out);
  T6Encoder(const T6Encoder&) = delete;
  T6Encoder& operator=(const T6Encoder&) = delete;

  void EncodeRow(const uint8_t* row);
  // Ends the page with EOFB (two EOLs) and zero bits up to a whole byte. No
  // row may follow.
  void Finish();

 private:
  // Makes sure the buffer has room for the longest coding of one row.
  void ReserveRow();
  // Whether the row's pixels are those of the row coded before it.
  bool RepeatsRowAbove(const uint8_t* row) const;

  int width_;
  std::vector<uint8_t>& out_;
  size_t used_;  // bytes of out_ written; out_ is longer while rows are coded
  // The coded bits not yet stored (fewer than 32, in the low end of the word,
  // the first of them the most significant), held until the next row
  // completes a word.
  uint64_t pending_ = 0;
  int pendingBits_ = 0;
  // The changing elements of the row above and of the row being coded, each
  // list with an entry before the row in front and entries at and past the
  // width behind.
  std::vector<int32_t> reference_;
  std::vector<int32_t> coding_;
  int referenceCount_ = 0;  // the elements of the row above, sentinels aside
  // The bytes of the row above (all white before the first row): a row that
  // repeats it codes at once.
  std::vector<uint8_t> rowAbove_;
};

// Codes rowCount rows, rowStride bytes apart, as one T.6 page appended to out.
void EncodeT6Page(const uint8_t* rows, size_t rowStride, int width, int rowCount,
                  std::vector<uint8_t>& out);

}  // namespace qob::t4
