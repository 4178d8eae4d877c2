// The page decode driver, normal-resolution completion and their messages.
#include "t4/decode_page.h"

#include <cstring>
#include <utility>

#include "container/coded_data.h"
#include "container/fax_file.h"
#include "container/page_headers.h"
#include "platform/codepage.h"
#include "platform/dos.h"
#include "store/page_store.h"
#include "t4/decode_log.h"
#include "t4/line_decoder.h"

namespace qob::t4 {
namespace {

namespace dos = platform::dos;
using container::CodedData;
using container::FaxFile;
using container::FaxFormat;

// Every window start lies in the 32768 data bytes, so the decoder's reads
// from there, and the log's dump of a line and the 17 bytes after it, stay
// inside the buffer.
static_assert(container::kCodedDataSlackBytes >= kReadableSlackBytes + 32 + 17);

constexpr int kErrorLineLimit = 300;
constexpr uint32_t kLastOffset = 0xFFFFFFFF;

// Sets the pixels from codedWidth to the end of a store row white: a coded
// width that is not a whole number of 32-pixel units leaves them unwritten.
void WhitenPadding(uint8_t* row, int codedWidth, int rowBytes) {
  int full = codedWidth / 8;
  if (codedWidth % 8 != 0) {
    row[full] = static_cast<uint8_t>(row[full] | (0xFF >> (codedWidth % 8)));
    ++full;
  }
  if (full < rowBytes) std::memset(row + full, 0xFF, static_cast<size_t>(rowBytes - full));
}

// Whether an MR end-of-page check that failed at `source` looked at bits at or
// past validEnd. The check takes the EOL at source, its 1 tag bit, a second
// EOL and peeks that EOL's tag bit; where a tag bit lies past the valid data
// it was read from the stopper, whose first bits are zeros, and the failure
// says nothing about the data. Such a check is made again after a refill, as
// a line that runs off the data is, so that the end of a page does not depend
// on where a load of coded data ends.
bool MrCheckReachedEnd(const uint8_t* data, bool msbFirst, BitAddress source, BitAddress validEnd) {
  auto bit = [&](BitAddress p) {
    uint8_t byte = data[p / 8];
    return ((msbFirst ? byte >> (7 - p % 8) : byte >> (p % 8)) & 1) != 0;
  };
  BitAddress p = source + 12;  // the first EOL's tag bit
  if (p >= validEnd) return true;
  if (!bit(p)) return false;
  int zeros = 0;
  for (++p; p < validEnd && !bit(p); ++p) ++zeros;
  if (p >= validEnd) return true;
  if (zeros < 11) return false;  // no second EOL: the data decided
  return p + 1 >= validEnd;      // the second EOL's tag bit
}

// Whether the coded data at `at` begins with an EOL (after fill zeros), as a
// line that starts there must.
bool BeginsWithEol(const uint8_t* data, int16_t bitOrder, BitAddress at) {
  BitReader reader;
  reader.SetBitOrder(BitOrderOf(static_cast<uint16_t>(bitOrder)));
  reader.Open(data, at);
  return reader.TakeEolHere();
}

// The last twelve bits of an EOL, where the end-of-page checks leave the
// position.
constexpr BitAddress kEolBits = 12;

// Where the next page begins when the bits from afterRtc, just after a
// return-to-control, to the end of that byte pad it (encoders fill that byte
// with one bits, say): the next byte, when an EOL inside the valid data
// begins it (after fill). Otherwise `otherwise`.
BitAddress NextPageAfterPadding(const uint8_t* data, int16_t bitOrder, BitAddress afterRtc,
                                BitAddress validEnd, BitAddress otherwise) {
  if (afterRtc % 8 == 0) return otherwise;
  const BitAddress nextByte = afterRtc / 8 * 8 + 8;
  BitReader reader;
  reader.SetBitOrder(BitOrderOf(static_cast<uint16_t>(bitOrder)));
  reader.Open(data, nextByte);
  if (!reader.TakeEolHere() || reader.Position() > validEnd) return otherwise;
  return nextByte;
}

// Bits a complete line must leave before the end of the valid data, so that
// the codes of zero-length runs it may end with were read from the data and
// not from the stopper after it.
constexpr BitAddress kZeroRunLookaheadBits = kBlackZeroRun.length;
static_assert(kBlackZeroRun.length >= kWhiteZeroRun.length);

// The slot walk of the decode driver over the page store: one line takes
// rowsPerLine slots; after slot 60 the next logical page is mapped.
struct StoreCursor {
  int storePage = 0;
  uint8_t* window = nullptr;
  int slot = 0;  // byte offset of the destination row in the window
  int slotsUsed = 0;
};

}  // namespace

int DecodePage(const DecodeOptions& options) {
  FaxFile& fax = container::CurrentFaxFile();
  const int page = fax.currentPage;
  // pageOffset has an entry for page + 1 only below the last one.
  if (page < 0 || page + 1 >= container::kPageOffsetCount) return kPageReadFailed;

  dos::OpenFile file(dos::OpenRead(fax.name));
  if (file.handle() < 0) return kPageFileNotFound;
  if (dos::Seek(file.handle(), fax.pageOffset[page], dos::SeekFrom::Start) < 0) {
    return kPageReadFailed;
  }
  const bool pageDirectory = fax.format == FaxFormat::Fff || fax.format == FaxFormat::LetsBeatFax;
  if (fax.format == FaxFormat::Fff && container::ReadFffPageHeader(file.handle()) == 0) {
    return kPageReadFailed;
  }
  if (fax.format == FaxFormat::LetsBeatFax && container::ReadBtfPageHeader(file.handle()) == 0) {
    return kPageReadFailed;
  }

  // A Let's Beat Fax header may give any width. Lines are decoded at a coded
  // width of 1 to 2048 pixels into store rows of that width rounded up to 32
  // pixels; a width of 0 or above 2048 fits neither the decoder nor the
  // store, and the page is refused as bad data.
  const uint16_t codedWidth = container::CodedLineWidth();
  if (codedWidth < 1 || codedWidth > store::kMaxRowBytes * 8) return kPageDataError;
  fax.width = container::StoreWidth(codedWidth);

  uint8_t* const codedData = CodedData().data();
  SetupLineDecoder(codedWidth, static_cast<uint16_t>(fax.bitOrder), codedData);
  const int rowBytes = fax.width / 8;
  const bool fine = fax.resolution == 1;
  const int rowsPerLine = fine ? 1 : 2;
  const int lineStep = rowsPerLine * rowBytes;
  const int maxLines = fine ? store::kMaxFineLines : store::kMaxNormalLines;
  const bool mr = fax.coding == 1;
  const bool padRows = codedWidth != fax.width;

  // The buffer's first byte is the decoder's origin.
  const BitAddress bufferStart = 0;
  BitAddress position = bufferStart;
  BitAddress lineStart = bufferStart;
  BitAddress validEnd = bufferStart;
  // The coded data of an FFF or Let's Beat Fax page ends where its page
  // header says: at the next page header, which is no data of this page.
  uint32_t pageLimit = container::kNoPageLimit;
  if (pageDirectory) {
    const uint32_t distance = fax.pageOffset[page + 1] - fax.pageOffset[page];
    const uint32_t headerBytes = container::kPageHeaderBytes;
    pageLimit = distance > headerBytes ? distance - headerBytes : 0;
  }
  // A limit of 0 would continue the previous page's refill: the page has no data.
  if (pageLimit == 0) return kPageReadFailed;
  validEnd = container::RefillCodedData(file.handle(), position, validEnd, lineStart, pageLimit);
  if (validEnd == 0) return kPageReadFailed;

  StoreCursor cursor;
  cursor.window = store::MapPageOrAbort(0);
  // The carry slot of logical page 0 is the first line's reference row: white.
  std::memset(cursor.window, 0xFF, static_cast<size_t>(rowBytes));
  cursor.slot = lineStep;
  int lines = 0;
  int errors = 0;
  int eolRun = 0;
  uint32_t droppedBytes = 0;

  DecodeLog log;
  if (options.logging == DecodeLogging::On && !log.Open(page) && options.logUnavailable) {
    options.logUnavailable(page);
  }

  // MR lines are decoded against the changing elements of the last line
  // stored (its row in the page store, or the white carry slot), and give
  // those of their own row.
  ChangingElements elements[2];
  ChangingElements* referenceElements = &elements[0];
  ChangingElements* rowElements = &elements[1];
  SetWhiteElements(*referenceElements);

  // The first line decoded: bits before the page's first EOL are no line.
  bool firstLine = true;
  // The run of EOLs has ended the page at lineStart; one more line is decoded
  // there, not stored, to find where the next page begins.
  bool pageEnded = false;
  // The data ended with a complete line, which is stored last.
  bool dataEnded = false;
  for (;;) {
    lineStart = position;
    uint8_t* row = cursor.window + cursor.slot;
    unsigned result;
    if (eolRun == 0) {
      result = mr ? DecodeLineMR(position, position, row, *referenceElements, *rowElements)
                  : DecodeLineMH(position, position, row);
    } else {
      result = static_cast<unsigned>(mr ? CheckEolPairMR(position, position)
                                        : CheckEolPairMH(position, position));
    }
    bool ranOff;
    if (eolRun != 0) {
      ranOff = position >= validEnd ||
               (mr && result == 0 &&
                MrCheckReachedEnd(codedData, fax.bitOrder != 0, lineStart, validEnd));
    } else if (pageEnded) {
      // Whether a complete line follows does not depend on what comes after it.
      ranOff = position > validEnd || (position == validEnd && result != kLineComplete);
    } else {
      // A complete line close to the end of the data is decoded again after a
      // refill as well: the codes of zero-length runs it may end with could
      // lie across the end.
      ranOff = position >= validEnd ||
               (result == kLineComplete && validEnd - position < kZeroRunLookaheadBits);
    }
    if (ranOff) {
      // The line ran into the end of the valid data: decode it again from its
      // start after a refill; the abandoned attempt counts for nothing.
      const BitAddress lineEnd = position;
      const BitAddress dataEnd = validEnd;
      droppedBytes += lineStart / 8 - bufferStart / 8;
      validEnd = container::RefillCodedData(file.handle(), bufferStart, validEnd, lineStart, 0);
      // Positions from here on count from the kept bytes at the buffer start.
      position = bufferStart + lineStart % 8;
      if (validEnd != 0) continue;
      // The data ends here. A line that came to its width within the data is
      // complete, whether or not an EOL follows: it is the page's last line.
      // Anything else is an incomplete line, and the page ends before it.
      if (eolRun != 0 || pageEnded || result != kLineComplete || lineEnd > dataEnd) break;
      position += lineEnd - lineStart;
      dataEnded = true;
    }
    if (eolRun != 0) {
      // Checking the end-of-page run of EOLs.
      if (result == 1) {
        ++eolRun;
        continue;
      }
      // Not the end: decoding resumes at the EOL where the check stopped, and
      // the blank lines leave no row. The end: see what follows that EOL.
      pageEnded = eolRun >= options.rtcCount;
      eolRun = 0;
      continue;
    }
    if (pageEnded) {
      // The next page begins at the run's last EOL, whose line it is, unless
      // the bits after that EOL to the end of its byte only pad the
      // return-to-control: then it begins at the next byte. (When no more data
      // followed them, the refill above has made this page the last.)
      position = lineStart;
      if (result != kLineComplete) {
        const BitAddress afterRtc = lineStart + kEolBits + (mr ? 1 : 0);
        position = NextPageAfterPadding(codedData, fax.bitOrder, afterRtc, validEnd, lineStart);
      }
      break;
    }
    if (firstLine) {
      firstLine = false;
      // A page begins at the byte that holds its first bit (a later STARFAX
      // or raw page at the byte that holds the end of the previous page), and
      // the bits before its first EOL are no line of it.
      if (result == kSkippedToEol && !BeginsWithEol(codedData, fax.bitOrder, lineStart)) continue;
    }
    if (result != kLineComplete && log.IsOpen()) {
      size_t first = (lineStart - bufferStart) / 8;
      size_t count = (position - lineStart) / 8 + 17;
      if (count > CodedData().size() - first) count = CodedData().size() - first;
      log.WriteEntry(lines + 1, static_cast<uint16_t>(result), static_cast<int>(lineStart % 8),
                     codedData + first, count);
    }
    if ((result & kEmptyLine) != 0) {
      // Two EOLs in a row; before the first stored line they are leading EOLs.
      if (lines > 0) eolRun = 2;
      continue;
    }
    if (result != kLineComplete) {
      if (result == kNoEolFound) {
        lines = kPageDataError;
        break;
      }
      ++errors;
      if (errors >= kErrorLineLimit && options.errorLimit == ErrorLineLimit::StopsPage) break;
    }
    if (padRows) WhitenPadding(row, codedWidth, rowBytes);
    cursor.slotsUsed += rowsPerLine;
    if (cursor.slotsUsed >= store::kRowsPerStorePage) {
      // The last row of this logical page becomes the carry slot of the next,
      // the reference row of its first line.
      uint8_t* carry = store::RowBuffer().data();
      std::memcpy(carry, row, static_cast<size_t>(rowBytes));
      cursor.slotsUsed = 0;
      cursor.window = store::MapPageOrAbort(++cursor.storePage);
      cursor.slot = 0;
      std::memcpy(cursor.window, carry, static_cast<size_t>(rowBytes));
    }
    std::swap(referenceElements, rowElements);
    cursor.slot += lineStep;
    ++lines;
    if (lines >= maxLines || dataEnded) break;
  }
  log.Close();

  if (!pageDirectory) {
    // The next page begins at the byte that holds the bit where this one stopped.
    if (validEnd == 0) fax.lastPage = static_cast<int16_t>(page);
    uint64_t next = uint64_t{fax.pageOffset[page]} + droppedBytes + (position - bufferStart) / 8;
    fax.pageOffset[page + 1] = next > kLastOffset ? kLastOffset : static_cast<uint32_t>(next);
  }
  file.Close();
  if (lines < 0) return lines;

  fax.decodedLines = static_cast<int16_t>(lines);
  fax.errorLines = static_cast<int16_t>(errors);
  for (int fill = lines % 32; fill < 32; ++fill) {
    std::memset(cursor.window + cursor.slot, fill % 2 == 0 ? 0x55 : 0x00,
                static_cast<size_t>(rowBytes));
    ++lines;
    cursor.slotsUsed += rowsPerLine;
    if (cursor.slotsUsed >= store::kRowsPerStorePage) {
      cursor.slotsUsed = 0;
      cursor.window = store::MapPageOrAbort(++cursor.storePage);
      cursor.slot = lineStep;  // fill rows need no carry row
    } else {
      cursor.slot += lineStep;
    }
  }
  fax.totalLines = static_cast<int16_t>(lines);
  return 0;
}

void CompleteNormalResolution() {
  FaxFile& fax = container::CurrentFaxFile();
  const int rowBytes = fax.width / 8;
  const int pairStep = 2 * rowBytes;
  int storePage = 0;
  uint8_t* window = store::MapPageOrAbort(0);
  int offset = pairStep;
  int slotsUsed = 0;
  for (int line = 0; line < fax.decodedLines; ++line) {
    // Each line into the row above it.
    std::memcpy(window + offset - rowBytes, window + offset, static_cast<size_t>(rowBytes));
    slotsUsed += 2;
    if (slotsUsed >= store::kRowsPerStorePage) {
      slotsUsed = 0;
      window = store::MapPageOrAbort(++storePage);
      offset = pairStep;
    } else {
      offset += pairStep;
    }
  }
  offset -= rowBytes;  // the first row after the doubled lines
  int rows = 2 * fax.decodedLines;
  for (int fill = rows % 32; fill < 32; ++fill) {
    std::memset(window + offset, fill % 2 == 0 ? 0x55 : 0x00, static_cast<size_t>(rowBytes));
    ++rows;
    ++slotsUsed;
    if (slotsUsed >= store::kRowsPerStorePage) {
      slotsUsed = 0;
      window = store::MapPageOrAbort(++storePage);
      offset = rowBytes;
    } else {
      offset += rowBytes;
    }
  }
  fax.totalLines = static_cast<int16_t>(rows);
}

const char* PageResultMessage(int result) {
  switch (result) {
    case kPageFileNotFound:
      return platform::Sjis("指定されたファイルはありません.");
    case kPageReadFailed:
      return platform::Sjis("ファイルの読込みに失敗しました.");
    default:
      return platform::Sjis("データ異常です.");
  }
}

const char* TooManyErrorLinesMessage() {
  return platform::Sjis("エラーラインが 300 を越えました.");
}

}  // namespace qob::t4
