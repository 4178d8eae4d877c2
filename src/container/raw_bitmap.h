// The raw bitmap reader: an uncompressed file of width/8-byte lines becomes
// the page image.
#pragma once

namespace qob::container {

// Reads the FaxFile's raw bitmap from offset 0 into the page store (one line
// per row at fine resolution, every second row at normal), adds the fill rows
// and sets totalLines, decodedLines and errorLines. 0, or -1 when the file
// cannot be opened. A mapping failure goes to the recovery point.
int ReadRawBitmap();

}  // namespace qob::container
