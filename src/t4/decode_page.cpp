// The page decode driver, normal-resolution completion and their messages.
#include "t4/decode_page.h"

#include <cstring>
#include <optional>
#include <utility>

#include "container/coded_data.h"
#include "container/fax_file.h"
#include "container/page_headers.h"
#include "platform/codepage.h"
#include "platform/dos.h"
#include "store/page_rows.h"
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

// One page's decoding: positioning the file at the page and reading its
// first load of coded data, the loop over its lines, and finishing the page
// (the next page's offset, the counts and the fill rows).
class PageDecoder {
 public:
  explicit PageDecoder(const DecodeOptions& options)
      : options_(options), fax_(container::CurrentFaxFile()), page_(fax_.currentPage) {}

  // Opens the file, positions it at the page, reads the page header and the
  // first load of coded data, and sets the decoder up. 0 or a result code;
  // nothing has been written to the store then.
  int PositionPage();

  // The rows of the store a line takes, for the page's writer.
  int RowBytes() const { return fax_.width / 8; }
  int RowsPerLine() const { return fax_.resolution == 1 ? 1 : 2; }

  // Decodes the page's lines into the store until the page ends.
  void DecodeLines(store::RowWriter& rows);

  // Records where the next page begins, closes the file and, when the page
  // was decoded, sets its counts and writes its fill rows. 0 or a result code.
  int FinishPage(store::RowWriter& rows);

 private:
  // Whether the line or check just made ran into the end of the valid data,
  // so that it is to be made again after a refill.
  bool RanOffData(unsigned result) const;
  // Refills the buffer for the line that ran off the valid data; false when
  // no more data could be had. position then restarts that line.
  bool Refill();
  // Where the next page begins after the end-of-page run ended at lineStart_
  // and `result` was what followed it.
  BitAddress NextPageStart(unsigned result) const;
  // Writes the decode log's entry of the line just decoded.
  void LogLine(unsigned result);
  // Takes the line just decoded into the page: its padding whitened, the
  // writer moved on.
  void StoreLine(store::RowWriter& rows, uint8_t* row);

  const DecodeOptions& options_;
  FaxFile& fax_;
  const int page_;
  std::optional<dos::OpenFile> file_;  // open from PositionPage on
  bool pageDirectory_ = false;         // FFF and Let's Beat Fax pages end where their header says

  LineDecoder decoder_;
  uint8_t* codedData_ = nullptr;
  uint16_t codedWidth_ = 0;
  int maxLines_ = 0;
  bool mr_ = false;
  bool padRows_ = false;  // store rows wider than the coded lines

  // The buffer's first byte is the decoder's origin.
  static constexpr BitAddress kBufferStart = 0;
  BitAddress position_ = kBufferStart;
  BitAddress lineStart_ = kBufferStart;
  BitAddress validEnd_ = kBufferStart;
  uint32_t droppedBytes_ = 0;

  int lines_ = 0;
  int errors_ = 0;
  DecodeLog log_;
};

int PageDecoder::PositionPage() {
  // pageOffset has an entry for page + 1 only below the last one.
  if (page_ < 0 || page_ + 1 >= container::kPageOffsetCount) return kPageReadFailed;

  const int handle = file_.emplace(dos::OpenRead(fax_.name)).handle();
  if (handle < 0) return kPageFileNotFound;
  if (dos::Seek(handle, fax_.pageOffset[page_], dos::SeekFrom::Start) < 0) {
    return kPageReadFailed;
  }
  pageDirectory_ = fax_.format == FaxFormat::Fff || fax_.format == FaxFormat::LetsBeatFax;
  if (fax_.format == FaxFormat::Fff && container::ReadFffPageHeader(handle) == 0) {
    return kPageReadFailed;
  }
  if (fax_.format == FaxFormat::LetsBeatFax && container::ReadBtfPageHeader(handle) == 0) {
    return kPageReadFailed;
  }

  // A Let's Beat Fax header may give any width. Lines are decoded at a coded
  // width of 1 to 2048 pixels into store rows of that width rounded up to 32
  // pixels; a width of 0 or above 2048 fits neither the decoder nor the
  // store, and the page is refused as bad data.
  codedWidth_ = container::CodedLineWidth();
  if (codedWidth_ < 1 || codedWidth_ > store::kMaxRowBytes * 8) return kPageDataError;
  fax_.width = container::StoreWidth(codedWidth_);

  codedData_ = CodedData().data();
  decoder_.SetupLineDecoder(codedWidth_, BitOrderOf(static_cast<uint16_t>(fax_.bitOrder)),
                            codedData_);
  maxLines_ = fax_.resolution == 1 ? store::kMaxFineLines : store::kMaxNormalLines;
  mr_ = fax_.coding == 1;
  padRows_ = codedWidth_ != fax_.width;

  // The coded data of an FFF or Let's Beat Fax page ends where its page
  // header says: at the next page header, which is no data of this page.
  uint32_t pageLimit = container::kNoPageLimit;
  if (pageDirectory_) {
    const uint32_t distance = fax_.pageOffset[page_ + 1] - fax_.pageOffset[page_];
    const uint32_t headerBytes = container::kPageHeaderBytes;
    pageLimit = distance > headerBytes ? distance - headerBytes : 0;
  }
  // A limit of 0 would continue the previous page's refill: the page has no data.
  if (pageLimit == 0) return kPageReadFailed;
  validEnd_ = container::RefillCodedData(handle, position_, validEnd_, lineStart_, pageLimit);
  if (validEnd_ == 0) return kPageReadFailed;
  return 0;
}

bool PageDecoder::RanOffData(unsigned result) const {
  return position_ >= validEnd_ ||
         (result == kLineComplete && validEnd_ - position_ < kZeroRunLookaheadBits);
}

bool PageDecoder::Refill() {
  droppedBytes_ += lineStart_ / 8 - kBufferStart / 8;
  validEnd_ = container::RefillCodedData(file_->handle(), kBufferStart, validEnd_, lineStart_, 0);
  // Positions from here on count from the kept bytes at the buffer start.
  position_ = kBufferStart + lineStart_ % 8;
  return validEnd_ != 0;
}

BitAddress PageDecoder::NextPageStart(unsigned result) const {
  // The next page begins at the run's last EOL, whose line it is, unless the
  // bits after that EOL to the end of its byte only pad the
  // return-to-control: then it begins at the next byte. (When no more data
  // followed them, the refill has made this page the last.)
  if (result == kLineComplete) return lineStart_;
  const BitAddress afterRtc = lineStart_ + kEolBits + (mr_ ? 1 : 0);
  return NextPageAfterPadding(codedData_, fax_.bitOrder, afterRtc, validEnd_, lineStart_);
}

void PageDecoder::LogLine(unsigned result) {
  size_t first = (lineStart_ - kBufferStart) / 8;
  size_t count = (position_ - lineStart_) / 8 + 17;
  if (count > CodedData().size() - first) count = CodedData().size() - first;
  log_.WriteEntry(lines_ + 1, static_cast<uint16_t>(result), static_cast<int>(lineStart_ % 8),
                  codedData_ + first, count);
}

void PageDecoder::StoreLine(store::RowWriter& rows, uint8_t* row) {
  if (padRows_) WhitenPadding(row, codedWidth_, RowBytes());
  // The last row of a logical page goes into the carry slot of the next,
  // the reference row of its first line.
  rows.Advance(store::RowCarry::LastRow);
  ++lines_;
}

void PageDecoder::DecodeLines(store::RowWriter& rows) {
  // The carry slot of logical page 0 is the first line's reference row: white.
  std::memset(rows.CarrySlot(), 0xFF, static_cast<size_t>(RowBytes()));

  if (options_.logging == DecodeLogging::On && !log_.Open(page_) && options_.logUnavailable) {
    options_.logUnavailable(page_);
  }

  // MR lines are decoded against the changing elements of the last line
  // stored (its row in the page store, or the white carry slot), and give
  // those of their own row.
  ChangingElements elements[2];
  ChangingElements* referenceElements = &elements[0];
  ChangingElements* rowElements = &elements[1];
  decoder_.SetWhiteElements(*referenceElements);

  // 0 while lines are decoded; from 2 up, the EOLs of the run at the end of
  // the page seen so far.
  int eolRun = 0;
  // The first line decoded: bits before the page's first EOL are no line.
  bool firstLine = true;
  // The run of EOLs has ended the page at lineStart; one more line is decoded
  // there, not stored, to find where the next page begins.
  bool pageEnded = false;
  // The data ended with a complete line, which is stored last.
  bool dataEnded = false;
  for (;;) {
    lineStart_ = position_;
    uint8_t* row = rows.Row();
    unsigned result;
    if (eolRun == 0) {
      result =
          mr_ ? decoder_.DecodeLineMR(position_, position_, row, *referenceElements, *rowElements)
              : decoder_.DecodeLineMH(position_, position_, row);
    } else {
      result = static_cast<unsigned>(mr_ ? decoder_.CheckEolPairMR(position_, position_)
                                         : decoder_.CheckEolPairMH(position_, position_));
    }
    bool ranOff;
    if (eolRun != 0) {
      ranOff = position_ >= validEnd_ ||
               (mr_ && result == 0 &&
                MrCheckReachedEnd(codedData_, fax_.bitOrder != 0, lineStart_, validEnd_));
    } else if (pageEnded) {
      // Whether a complete line follows does not depend on what comes after it.
      ranOff = position_ > validEnd_ || (position_ == validEnd_ && result != kLineComplete);
    } else {
      // A complete line close to the end of the data is decoded again after a
      // refill as well: the codes of zero-length runs it may end with could
      // lie across the end.
      ranOff = RanOffData(result);
    }
    if (ranOff) {
      // The line ran into the end of the valid data: decode it again from its
      // start after a refill; the abandoned attempt counts for nothing.
      const BitAddress lineEnd = position_;
      const BitAddress dataEnd = validEnd_;
      if (Refill()) continue;
      // The data ends here. A line that came to its width within the data is
      // complete, whether or not an EOL follows: it is the page's last line.
      // Anything else is an incomplete line, and the page ends before it.
      if (eolRun != 0 || pageEnded || result != kLineComplete || lineEnd > dataEnd) break;
      position_ += lineEnd - lineStart_;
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
      pageEnded = eolRun >= options_.rtcCount;
      eolRun = 0;
      continue;
    }
    if (pageEnded) {
      position_ = NextPageStart(result);
      break;
    }
    if (firstLine) {
      firstLine = false;
      // A page begins at the byte that holds its first bit (a later STARFAX
      // or raw page at the byte that holds the end of the previous page), and
      // the bits before its first EOL are no line of it.
      if (result == kSkippedToEol && !BeginsWithEol(codedData_, fax_.bitOrder, lineStart_)) {
        continue;
      }
    }
    if (result != kLineComplete && log_.IsOpen()) LogLine(result);
    if ((result & kEmptyLine) != 0) {
      // Two EOLs in a row; before the first stored line they are leading EOLs.
      if (lines_ > 0) eolRun = 2;
      continue;
    }
    if (result != kLineComplete) {
      if (result == kNoEolFound) {
        lines_ = kPageDataError;
        break;
      }
      ++errors_;
      if (errors_ >= kErrorLineLimit && options_.errorLimit == ErrorLineLimit::StopsPage) break;
    }
    StoreLine(rows, row);
    std::swap(referenceElements, rowElements);
    if (lines_ >= maxLines_ || dataEnded) break;
  }
  log_.Close();
}

int PageDecoder::FinishPage(store::RowWriter& rows) {
  if (!pageDirectory_) {
    // The next page begins at the byte that holds the bit where this one stopped.
    if (validEnd_ == 0) fax_.lastPage = static_cast<int16_t>(page_);
    uint64_t next =
        uint64_t{fax_.pageOffset[page_]} + droppedBytes_ + (position_ - kBufferStart) / 8;
    fax_.pageOffset[page_ + 1] = next > kLastOffset ? kLastOffset : static_cast<uint32_t>(next);
  }
  file_->Close();
  if (lines_ < 0) return lines_;

  fax_.decodedLines = static_cast<int16_t>(lines_);
  fax_.errorLines = static_cast<int16_t>(errors_);
  fax_.totalLines = static_cast<int16_t>(rows.AddFillRows(lines_));
  return 0;
}

}  // namespace

int DecodePage(const DecodeOptions& options) {
  PageDecoder page(options);
  if (const int result = page.PositionPage(); result != 0) return result;
  store::RowWriter rows(page.RowBytes(), page.RowsPerLine());
  page.DecodeLines(rows);
  return page.FinishPage(rows);
}

void CompleteNormalResolution() {
  FaxFile& fax = container::CurrentFaxFile();
  const int rowBytes = fax.width / 8;
  // Each line, in the second row of its pair, into the row above it.
  store::RowWriter pairs(rowBytes, 2);
  for (int line = 0; line < fax.decodedLines; ++line) {
    std::memcpy(pairs.RowAbove(), pairs.Row(), static_cast<size_t>(rowBytes));
    pairs.Advance();
  }
  // The fill rows, from the first row after the doubled lines.
  pairs.ContinueInSingleRows();
  fax.totalLines = static_cast<int16_t>(pairs.AddFillRows(2 * fax.decodedLines));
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
