// The parameters of raw T.4 data found from the data itself: the bit order,
// MH or MR, the line width and the resolution, for files that carry no header
// saying them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qob::t4 {

// The lines from which a first page counts as fine: an A4 or letter page has
// about 2,150 to 2,300 lines at fine resolution, and no page up to B4 length
// more than about 1,400 at normal.
inline constexpr int kFinePageLines = 1750;

struct RawParameters {
  bool eolFound = false;   // false: no EOL in either bit order, nothing else is set
  int16_t bitOrder = 0;    // 0 least significant bit first, 1 most significant first
  int16_t coding = 0;      // 0 MH, 1 MR
  int16_t width = 1728;    // 1728 (A4) or 2048 (B4)
  int16_t resolution = 1;  // 1 fine, 0 normal
  // Whether the lines decided the coding and the width (some line of the
  // chosen kind decoded whole); without, those two say nothing.
  bool linesDecoded = false;
};

// Looks at the first bytes of raw T.4 data (from its first coded line). The
// bit order is the one in which the EOLs fall where they begin lines that
// decode (in which more EOLs are found, when no line decodes in either);
// MH or MR is the coding whose reading of the line after each EOL (MR: its
// tag bit, then a one-dimensional line) gives whole lines; the width is that
// of the most lines, B4 when they are 2048 pixels, else A4; the resolution is
// fine when the first page has kFinePageLines lines or more.
RawParameters DetectRawParameters(const uint8_t* data, size_t size);

}  // namespace qob::t4
