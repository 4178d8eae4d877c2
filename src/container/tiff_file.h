// TIFF fax files: bilevel pages, one to a directory, read through libtiff
// (MH, MR, G4, CCITT RLE, PackBits, LZW, Deflate or uncompressed; either fill
// order; min-is-white or min-is-black) into the page store.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qob::container {

// Where the TIFF reader takes its bytes from: the FaxFile's file through the
// DOS layer, or bytes in memory.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Bytes read (fewer at the end), or -1 on a read error.
  virtual long Read(void* buffer, size_t count) = 0;
  // The new position, or -1; whence is SEEK_SET, SEEK_CUR or SEEK_END.
  virtual int64_t Seek(int64_t offset, int whence) = 0;
  virtual int64_t Size() = 0;
};

// Bytes in memory as a source; they must outlive it.
class MemorySource : public ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  long Read(void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, int whence) override;
  int64_t Size() override { return static_cast<int64_t>(size_); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

// Pages wider than this are scaled down to it, their aspect kept: the store
// and the views hold at most 2048 pixels a row.
inline constexpr int kMaxTiffStoreWidth = 2048;
// Pages wider than this are refused (A0 at 400 dpi is 13,000 pixels): the
// rows read for one shown line grow with the width, and so would the time a
// damaged directory can make a page take.
inline constexpr uint32_t kMaxTiffWidth = 16384;
// The vertical resolution from which a page counts as fine (dots per inch).
inline constexpr double kFineFromDpi = 150.0;

// Whether the bytes begin with a TIFF signature: "II" 42 or "MM" 42 (or 43,
// BigTIFF), at least four bytes.
bool HasTiffSignature(const uint8_t* bytes, size_t count);

// Identifies a TIFF file: libtiff reads its first directory and counts the
// directories; lastPage := the page count (at most 99) less one, and the
// first page's width, resolution and coding go into the FaxFile. 0, or
// kFileNotFound, kFormatError (no TIFF that libtiff reads) or
// kUnsupportedVariant (the first page is not a bilevel image).
int ReadTiffHeader();
int ReadTiffHeader(ByteSource& source);

// Reads page FaxFile.currentPage into the page store as the other readers
// do: width, resolution and tiffCoding from its tags, one line per row at
// fine resolution and every second row at normal, then the fill rows;
// decodedLines, errorLines (rows libtiff reported damaged) and totalLines.
// Reading stops at stopAtErrors erroneous lines (0: never) and at the
// store's line limit. 0, kFileNotFound, -2 (the page's directory cannot be
// read) or -3 (the page is no bilevel image QOB can show). A mapping failure
// goes to the recovery point.
int ReadTiffPage(int stopAtErrors);
int ReadTiffPage(ByteSource& source, int stopAtErrors);

}  // namespace qob::container
