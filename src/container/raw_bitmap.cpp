// The raw bitmap reader.
#include "container/raw_bitmap.h"

#include "container/fax_file.h"
#include "platform/dos.h"
#include "store/page_rows.h"
#include "store/page_store.h"

namespace qob::container {

namespace dos = platform::dos;

// Copies the file line by line through a shared row buffer into the page store, inverting each
// byte, with the width and resolution the FaxFile already holds.
int ReadRawBitmap() {
  FaxFile& fax = CurrentFaxFile();
  dos::OpenFile file(dos::OpenRead(fax.name));
  if (file.handle() < 0) return -1;
  // A width of 1728 gives 216 bytes per line.
  int rowBytes = fax.width / 8;
  bool fine = fax.resolution == 1;
  int rowsPerLine = fine ? 1 : 2;
  int limit = fine ? store::kMaxFineLines : store::kMaxNormalLines;
  uint8_t* line = store::RowBuffer().data();
  store::RowWriter rows(rowBytes, rowsPerLine);
  int lines = 0;
  while (lines < limit) {
    // A final partial line is dropped.
    if (dos::Read(file.handle(), line, static_cast<size_t>(rowBytes)) != rowBytes) break;
    // The file's 1 bits are black, the image's white.
    uint8_t* row = rows.Row();
    for (int i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(~line[i]);
    rows.Advance();
    ++lines;
  }
  file.Close();
  // Also reached when a read failed or the file was empty: the lines got so far make the page, and
  // zero lines still succeed.
  fax.decodedLines = static_cast<int16_t>(lines);
  fax.errorLines = 0;
  fax.totalLines = static_cast<int16_t>(rows.AddFillRows(lines));
  return 0;
}

}  // namespace qob::container
