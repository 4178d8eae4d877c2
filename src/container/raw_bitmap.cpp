// The raw bitmap reader.
#include "container/raw_bitmap.h"

#include <cstring>

#include "container/fax_file.h"
#include "platform/dos.h"
#include "store/page_store.h"

namespace qob::container {
namespace {

namespace dos = platform::dos;

// Walks the rows of the store a line at a time: a line takes rowsPerLine
// slots, and the next logical page is mapped after slot 60.
class LineWalker {
 public:
  LineWalker(int rowBytes, int rowsPerLine) : rowBytes_(rowBytes), rowsPerLine_(rowsPerLine) {
    window_ = store::MapPageOrAbort(0);
    slot_ = rowsPerLine_;
  }
  uint8_t* Row() const { return window_ + slot_ * rowBytes_; }
  void Advance() {
    used_ += rowsPerLine_;
    if (used_ >= store::kRowsPerStorePage) {
      used_ = 0;
      window_ = store::MapPageOrAbort(++storePage_);
      slot_ = rowsPerLine_;
    } else {
      slot_ += rowsPerLine_;
    }
  }

 private:
  int rowBytes_;
  int rowsPerLine_;
  uint8_t* window_ = nullptr;
  int storePage_ = 0;
  int slot_ = 0;
  int used_ = 0;
};

}  // namespace

int ReadRawBitmap() {
  FaxFile& fax = CurrentFaxFile();
  dos::OpenFile file(dos::OpenRead(fax.name));
  if (file.handle() < 0) return -1;
  int rowBytes = fax.width / 8;
  bool fine = fax.resolution == 1;
  int rowsPerLine = fine ? 1 : 2;
  int limit = fine ? store::kMaxFineLines : store::kMaxNormalLines;
  uint8_t* line = store::RowBuffer().data();
  LineWalker rows(rowBytes, rowsPerLine);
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
  fax.decodedLines = static_cast<int16_t>(lines);
  fax.errorLines = 0;
  for (int fill = lines % 32; fill < 32; ++fill) {
    std::memset(rows.Row(), fill % 2 == 0 ? 0x55 : 0x00, static_cast<size_t>(rowBytes));
    ++lines;
    rows.Advance();
  }
  fax.totalLines = static_cast<int16_t>(lines);
  return 0;
}

}  // namespace qob::container
