// FFF and Let's Beat Fax page headers and page chaining.
#include "container/page_headers.h"

#include "container/fax_file.h"
#include "container/identify.h"
#include "platform/byte_order.h"
#include "platform/dos.h"
#include "store/page_store.h"

namespace qob::container {
namespace {

namespace dos = platform::dos;

constexpr uint32_t kLastOffset = 0xFFFFFFFF;

// The coded width of the last Let's Beat Fax page header.
uint16_t& BtfCodedWidth() {
  static uint16_t width = kWidthA4;
  return width;
}

// offset + distance, held at the largest offset instead of wrapping: a length
// field near 2^32 then points past the end of the file, never back into it.
uint32_t OffsetAfter(uint32_t offset, uint64_t distance) {
  uint64_t sum = uint64_t{offset} + distance;
  return sum > kLastOffset ? kLastOffset : static_cast<uint32_t>(sum);
}

// Reads the page header of the current page; false when the header is short
// or currentPage has no room for a next entry in pageOffset.
bool ReadPageHeader(int handle, uint8_t* header) {
  int page = CurrentFaxFile().currentPage;
  if (page < 0 || page + 1 >= kPageOffsetCount) return false;
  return dos::Read(handle, header, kPageHeaderBytes) == kPageHeaderBytes;
}

}  // namespace

int ReadFffPageHeader(int handle) {
  FaxFile& fax = CurrentFaxFile();
  uint8_t header[kPageHeaderBytes];
  if (!ReadPageHeader(handle, header)) return 0;
  int page = fax.currentPage;
  fax.resolution = header[0] == '0' ? 0 : 1;
  fax.width = header[1] == '0' ? kWidthA4 : kWidthB4;
  fax.coding = header[3] == '0' ? 0 : 1;
  fax.bitOrder = header[4] & 1;
  uint32_t distance = ParseHex8(reinterpret_cast<const char*>(header + 6));
  if (distance == 0) {
    fax.lastPage = static_cast<int16_t>(page);
    int64_t length = dos::Length(handle);
    if (length < 0) return 0;
    fax.pageOffset[page + 1] = OffsetAfter(0, static_cast<uint64_t>(length));
  } else {
    fax.pageOffset[page + 1] = OffsetAfter(fax.pageOffset[page], distance);
  }
  return 1;
}

int ReadBtfPageHeader(int handle) {
  FaxFile& fax = CurrentFaxFile();
  uint8_t header[kPageHeaderBytes];
  if (!ReadPageHeader(handle, header)) return 0;
  int page = fax.currentPage;
  fax.resolution = platform::LoadLittleEndian16(header + 2) != 0 ? 1 : 0;
  // The header may give any width. The store and the line decoder hold at
  // most 2048 pixels per line, and the views work in whole bytes: a width of
  // 1 to 2048 is decoded as it stands into rows rounded up to 32 pixels (the
  // padding white); 0 or more than 2048 leaves the FaxFile's width as it was
  // and the page is refused when it is decoded.
  uint16_t width = platform::LoadLittleEndian16(header + 4);
  BtfCodedWidth() = width;
  if (width >= 1 && width <= store::kMaxRowBytes * 8) fax.width = StoreWidth(width);
  fax.coding = 0;
  fax.bitOrder = 1;
  fax.pageOffset[page + 1] = OffsetAfter(
      fax.pageOffset[page], uint64_t{platform::LoadLittleEndian32(header + 8)} + kPageHeaderBytes);
  int64_t length = dos::Length(handle);
  if (length >= 0 && uint64_t{fax.pageOffset[page + 1]} >= static_cast<uint64_t>(length)) {
    fax.lastPage = static_cast<int16_t>(page);
  }
  return 1;
}

uint16_t CodedLineWidth() {
  const FaxFile& fax = CurrentFaxFile();
  if (fax.format == FaxFormat::LetsBeatFax) return BtfCodedWidth();
  return static_cast<uint16_t>(fax.width);
}

}  // namespace qob::container
