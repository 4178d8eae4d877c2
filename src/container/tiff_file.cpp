// The TIFF reader: libtiff opens the file through the DOS layer (or over bytes
// in memory), finds the page's directory and decodes its rows; each row goes
// into the page store, scaled down first when the page is wider than the
// store.
#include "container/tiff_file.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "container/fax_file.h"
#include "container/identify.h"
#include "container/page_headers.h"
#include "container/store_lines.h"
#include "platform/dos.h"
#include "store/page_store.h"

namespace qob::container {
namespace {

namespace dos = platform::dos;

constexpr int kPageDirectoryUnreadable = -2;
constexpr int kPageNotShowable = -3;
// The most pages any container has: the views turn to page 98 at most.
constexpr int kMaxPages = 99;
// libtiff may allocate no more than this at once, whatever a damaged
// directory claims: a strip of a 65536-pixel page of 2936 lines fits.
constexpr tmsize_t kMaxLibtiffAllocation = 64 << 20;

// The DOS file as a source.
class DosSource : public ByteSource {
 public:
  explicit DosSource(int handle) : handle_(handle) {}
  long Read(void* buffer, size_t count) override { return dos::Read(handle_, buffer, count); }
  int64_t Seek(int64_t offset, int whence) override {
    const dos::SeekFrom from = whence == SEEK_END   ? dos::SeekFrom::End
                               : whence == SEEK_CUR ? dos::SeekFrom::Current
                                                    : dos::SeekFrom::Start;
    return dos::Seek(handle_, offset, from);
  }
  int64_t Size() override { return dos::Length(handle_); }

 private:
  int handle_;
};

// What libtiff's callbacks share: the source and the messages it reported
// since the count was last cleared (a row that reports one is damaged).
struct ReadContext {
  ByteSource* source = nullptr;
  int reports = 0;
};

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
  auto* context = static_cast<ReadContext*>(handle);
  if (size <= 0) return 0;
  return static_cast<tmsize_t>(context->source->Read(buffer, static_cast<size_t>(size)));
}
tmsize_t WriteProc(thandle_t, void*, tmsize_t) {
  return -1;
}
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* context = static_cast<ReadContext*>(handle);
  // libtiff passes a negative relative offset as its two's complement.
  const int64_t position = context->source->Seek(static_cast<int64_t>(offset), whence);
  return position < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(position);
}
int CloseProc(thandle_t) {
  return 0;
}
toff_t SizeProc(thandle_t handle) {
  const int64_t size = static_cast<ReadContext*>(handle)->source->Size();
  return size < 0 ? 0 : static_cast<toff_t>(size);
}
int MapProc(thandle_t, void**, toff_t*) {
  return 0;  // never mapped: every byte comes through ReadProc
}
void UnmapProc(thandle_t, void*, toff_t) {}

// libtiff's errors and warnings are counted, never printed: the viewer
// reports a page in its own words.
int CountReport(TIFF*, void* userData, const char*, const char*, va_list) {
  ++static_cast<ReadContext*>(userData)->reports;
  return 1;
}

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

TiffHandle OpenTiff(ReadContext& context) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return nullptr;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxLibtiffAllocation);
  TIFFOpenOptionsSetErrorHandlerExtR(options, CountReport, &context);
  TIFFOpenOptionsSetWarningHandlerExtR(options, CountReport, &context);
  // "m": no memory mapping, every byte comes through the source.
  TIFF* tiff = TIFFClientOpenExt("fax", "rm", &context, ReadProc, WriteProc, SeekProc, CloseProc,
                                 SizeProc, MapProc, UnmapProc, options);
  TIFFOpenOptionsFree(options);
  return TiffHandle(tiff);
}

// The geometry and coding of the current directory, as QOB shows the page.
struct TiffPage {
  uint32_t width = 0;   // pixels of a row in the file
  uint32_t height = 0;  // rows in the file
  bool minIsBlack = false;
  ImageCoding coding = ImageCoding::None;
  int storeWidth = 0;  // pixels of a shown row: the width, or 2048 when scaled
  int resolution = 1;  // 1 fine, 0 normal
};

// The coding of a TIFF compression, or false for one QOB does not read.
bool CodingOf(TIFF* tiff, uint16_t compression, ImageCoding& coding) {
  switch (compression) {
    case COMPRESSION_NONE:
      coding = ImageCoding::None;
      break;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
      coding = ImageCoding::Rle;
      break;
    case COMPRESSION_CCITTFAX3: {
      // T4Options bit 0: two-dimensional coding.
      uint32_t options = 0;
      TIFFGetField(tiff, TIFFTAG_GROUP3OPTIONS, &options);
      coding = (options & GROUP3OPT_2DENCODING) != 0 ? ImageCoding::MR : ImageCoding::MH;
      break;
    }
    case COMPRESSION_CCITTFAX4:
      coding = ImageCoding::G4;
      break;
    case COMPRESSION_PACKBITS:
      coding = ImageCoding::PackBits;
      break;
    case COMPRESSION_LZW:
      coding = ImageCoding::Lzw;
      break;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
      coding = ImageCoding::Deflate;
      break;
    default:
      return false;
  }
  return TIFFIsCODECConfigured(compression) != 0;
}

// Fine or normal from the vertical resolution of the shown rows; without a
// resolution tag, from the page's shape: a fax page is taller than wide at
// fine resolution and about two thirds as tall as wide at normal.
int ResolutionOf(TIFF* tiff, const TiffPage& page) {
  float dotsDown = 0;
  if (TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &dotsDown) == 1 && dotsDown > 0) {
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    double perInch = unit == RESUNIT_CENTIMETER ? dotsDown * 2.54 : dotsDown;
    perInch = perInch * page.storeWidth / page.width;
    return perInch >= kFineFromDpi ? 1 : 0;
  }
  return uint64_t{page.height} * 10 >= uint64_t{page.width} * 9 ? 1 : 0;
}

// Reads the current directory's tags; 0, or kPageNotShowable for a page that
// is not a bilevel image of one strip-organised plane QOB can decode.
int ReadPageTags(TIFF* tiff, TiffPage& page) {
  uint16_t bitsPerSample = 1;
  uint16_t samplesPerPixel = 1;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &page.width) != 1 ||
      TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &page.height) != 1) {
    return kPageNotShowable;
  }
  if (bitsPerSample != 1 || samplesPerPixel != 1 || TIFFIsTiled(tiff)) return kPageNotShowable;
  if (photometric != PHOTOMETRIC_MINISWHITE && photometric != PHOTOMETRIC_MINISBLACK) {
    return kPageNotShowable;
  }
  // The width bounds the row buffers; a page without rows shows nothing.
  if (page.width < 1 || page.width > kMaxTiffWidth || page.height < 1) return kPageNotShowable;
  if (!CodingOf(tiff, compression, page.coding)) return kPageNotShowable;
  page.minIsBlack = photometric == PHOTOMETRIC_MINISBLACK;
  page.storeWidth = static_cast<int>(std::min<uint32_t>(page.width, kMaxTiffStoreWidth));
  page.resolution = ResolutionOf(tiff, page);
  return 0;
}

// Marks black in the store row the shown pixel that covers pixel `s` of a
// row `width` wide shown `storeWidth` wide: shown pixel x covers pixels
// [width*x/storeWidth, width*(x+1)/storeWidth), so s lies in
// x = (storeWidth*(s+1) - 1) / width.
uint32_t ShownPixelOf(uint32_t s, uint32_t width, int storeWidth) {
  return static_cast<uint32_t>((uint64_t{static_cast<uint32_t>(storeWidth)} * (s + 1) - 1) / width);
}

void MarkBlack(uint8_t* storeRow, uint32_t x) {
  storeRow[x / 8] = static_cast<uint8_t>(storeRow[x / 8] & ~(0x80 >> (x % 8)));
}

// One shown line into its store row: `black` holds `width` pixels (1 =
// black, most significant bit leftmost), scaled to storeWidth pixels when it
// is wider (a shown pixel is black when any pixel it covers is); the store
// keeps 1 for white, and the pixels past the width to the row's end are white.
void WriteStoreRow(uint8_t* storeRow, int storeRowBytes, const uint8_t* black, uint32_t width,
                   int storeWidth) {
  std::memset(storeRow, 0xFF, static_cast<size_t>(storeRowBytes));
  if (width == static_cast<uint32_t>(storeWidth)) {
    const int whole = storeWidth / 8;
    int i = 0;
    for (; i + 8 <= whole; i += 8) {
      uint64_t pixels;
      std::memcpy(&pixels, black + i, 8);
      pixels = ~pixels;
      std::memcpy(storeRow + i, &pixels, 8);
    }
    for (; i < whole; ++i) storeRow[i] = static_cast<uint8_t>(~black[i]);
    if (storeWidth % 8 != 0) {
      const uint8_t inside = static_cast<uint8_t>(0xFF00 >> (storeWidth % 8));
      storeRow[whole] = static_cast<uint8_t>(~(black[whole] & inside));
    }
    return;
  }
  // Wider: each black pixel makes the shown pixel covering it black, so
  // that a white byte costs one test and a black one at most two shown
  // pixels' worth of work per run of its bits.
  const uint32_t bytes = (width + 7) / 8;
  for (uint32_t i = 0; i < bytes; ++i) {
    if (i % 8 == 0 && i + 8 <= bytes) {
      uint64_t eight;
      std::memcpy(&eight, black + i, 8);
      if (eight == 0) {
        i += 7;
        continue;
      }
    }
    unsigned bits = black[i];
    if (i == bytes - 1 && width % 8 != 0) bits &= 0xFF00u >> (width % 8);
    if (bits == 0) continue;
    if (bits == 0xFF) {
      // Every shown pixel from the one covering the first pixel to the one
      // covering the last covers some of these eight.
      const uint32_t last = ShownPixelOf(i * 8 + 7, width, storeWidth);
      for (uint32_t x = ShownPixelOf(i * 8, width, storeWidth); x <= last; ++x) {
        MarkBlack(storeRow, x);
      }
      continue;
    }
    for (uint32_t bit = 0; bit < 8; ++bit) {
      if ((bits & (0x80u >> bit)) != 0)
        MarkBlack(storeRow, ShownPixelOf(i * 8 + bit, width, storeWidth));
    }
  }
}

int ReadTiffHeaderFrom(ByteSource& source) {
  uint8_t signature[4];
  if (source.Seek(0, SEEK_SET) != 0 || source.Read(signature, 4) != 4 ||
      !HasTiffSignature(signature, 4)) {
    return kFormatError;
  }
  source.Seek(0, SEEK_SET);
  ReadContext context{&source};
  TiffHandle tiff = OpenTiff(context);
  if (!tiff) return kFormatError;
  TiffPage page;
  if (ReadPageTags(tiff.get(), page) != 0) return kUnsupportedVariant;
  FaxFile& fax = CurrentFaxFile();
  const tdir_t pages = TIFFNumberOfDirectories(tiff.get());
  fax.lastPage = static_cast<int16_t>(std::clamp<int>(static_cast<int>(pages), 1, kMaxPages) - 1);
  fax.width = StoreWidth(static_cast<uint16_t>(page.storeWidth));
  fax.resolution = static_cast<int16_t>(page.resolution);
  fax.tiffCoding = page.coding;
  fax.tiffWidth = static_cast<int16_t>(page.storeWidth);
  fax.pageOffset[0] = 0;
  return 0;
}

int ReadTiffPageFrom(ByteSource& source, int stopAtErrors) {
  FaxFile& fax = CurrentFaxFile();
  ReadContext context{&source};
  source.Seek(0, SEEK_SET);
  TiffHandle tiff = OpenTiff(context);
  if (!tiff) return kPageDirectoryUnreadable;
  if (fax.currentPage < 0 ||
      TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(fax.currentPage)) != 1) {
    return kPageDirectoryUnreadable;
  }
  TiffPage page;
  if (int result = ReadPageTags(tiff.get(), page); result != 0) return result;
  const tmsize_t scanlineBytes = TIFFScanlineSize(tiff.get());
  const size_t rowBytes = (page.width + 7) / 8;
  if (scanlineBytes <= 0 || static_cast<size_t>(scanlineBytes) < rowBytes) return kPageNotShowable;

  fax.width = StoreWidth(static_cast<uint16_t>(page.storeWidth));
  fax.resolution = static_cast<int16_t>(page.resolution);
  fax.tiffCoding = page.coding;
  fax.tiffWidth = static_cast<int16_t>(page.storeWidth);
  const bool fine = page.resolution == 1;
  const int storeRowBytes = fax.width / 8;
  const int maxLines = fine ? store::kMaxFineLines : store::kMaxNormalLines;
  StoreLineWriter rows(storeRowBytes, fine ? 1 : 2);

  std::vector<uint8_t> scanline(static_cast<size_t>(scanlineBytes));
  std::vector<uint8_t> black(rowBytes, 0);  // the shown line's pixels gathered so far
  int lines = 0;
  int errors = 0;
  bool lineDamaged = false;
  bool lineStarted = false;
  auto finishLine = [&] {
    WriteStoreRow(rows.Row(), storeRowBytes, black.data(), page.width, page.storeWidth);
    rows.Advance();
    ++lines;
    lineDamaged = false;
    lineStarted = false;
  };
  bool stopped = false;
  for (uint32_t row = 0; row < page.height; ++row) {
    // Which shown line this row belongs to: rows are gathered by the same
    // factor as the columns, so that the page keeps its aspect.
    const auto line = static_cast<int>(uint64_t{row} * page.storeWidth / page.width);
    if (line >= maxLines) break;
    if (lineStarted && line != lines) {
      if (lineDamaged) {
        ++errors;
        // The line that reaches the limit is not stored, as in the decoder.
        stopped = stopAtErrors > 0 && errors >= stopAtErrors;
        if (stopped) break;
      }
      finishLine();
    }
    context.reports = 0;
    const bool read = TIFFReadScanline(tiff.get(), scanline.data(), row, 0) == 1;
    if (!read || context.reports != 0) lineDamaged = true;
    // A row libtiff could not read at all adds nothing: its line stays white
    // there. One it decoded with complaints adds what it gave.
    // The first row of a line is taken as it is, the others (of a scaled
    // page) added to it, eight bytes a step.
    const uint64_t invert = page.minIsBlack ? ~uint64_t{0} : 0;
    if (!read) {
      if (!lineStarted) std::fill(black.begin(), black.end(), 0);
    } else {
      uint8_t* gathered = black.data();
      const uint8_t* pixels = scanline.data();
      const uint64_t keep = lineStarted ? ~uint64_t{0} : 0;
      size_t i = 0;
      for (; i + 8 <= rowBytes; i += 8) {
        uint64_t was, add;
        std::memcpy(&was, gathered + i, 8);
        std::memcpy(&add, pixels + i, 8);
        const uint64_t now = (was & keep) | (add ^ invert);
        std::memcpy(gathered + i, &now, 8);
      }
      for (; i < rowBytes; ++i) {
        gathered[i] = static_cast<uint8_t>((gathered[i] & keep) | (pixels[i] ^ invert));
      }
    }
    lineStarted = true;
  }
  if (lineStarted && !stopped && lines < maxLines) {
    bool keep = true;
    if (lineDamaged) {
      ++errors;
      keep = !(stopAtErrors > 0 && errors >= stopAtErrors);
    }
    if (keep) finishLine();
  }
  fax.decodedLines = static_cast<int16_t>(lines);
  fax.errorLines = static_cast<int16_t>(errors);
  fax.totalLines = static_cast<int16_t>(rows.AddFillRows(lines));
  return 0;
}

}  // namespace

long MemorySource::Read(void* buffer, size_t count) {
  const size_t available = position_ < size_ ? size_ - position_ : 0;
  const size_t taken = std::min(count, available);
  if (taken > 0) std::memcpy(buffer, data_ + position_, taken);
  position_ += taken;
  return static_cast<long>(taken);
}

int64_t MemorySource::Seek(int64_t offset, int whence) {
  const int64_t base = whence == SEEK_END   ? static_cast<int64_t>(size_)
                       : whence == SEEK_CUR ? static_cast<int64_t>(position_)
                                            : 0;
  // Offsets near the ends of the range would overflow: such a seek fails.
  if (offset > (int64_t{1} << 62) || offset < -(int64_t{1} << 62)) return -1;
  const int64_t target = base + offset;
  if (target < 0) return -1;
  position_ = static_cast<size_t>(target);
  return target;
}

bool HasTiffSignature(const uint8_t* bytes, size_t count) {
  if (count < 4) return false;
  if (bytes[0] == 'I' && bytes[1] == 'I')
    return (bytes[2] == 42 || bytes[2] == 43) && bytes[3] == 0;
  if (bytes[0] == 'M' && bytes[1] == 'M')
    return bytes[2] == 0 && (bytes[3] == 42 || bytes[3] == 43);
  return false;
}

int ReadTiffHeader(ByteSource& source) {
  return ReadTiffHeaderFrom(source);
}

int ReadTiffHeader() {
  dos::OpenFile file(dos::OpenRead(CurrentFaxFile().name));
  if (file.handle() < 0) return kFileNotFound;
  DosSource source(file.handle());
  return ReadTiffHeaderFrom(source);
}

int ReadTiffPage(ByteSource& source, int stopAtErrors) {
  return ReadTiffPageFrom(source, stopAtErrors);
}

int ReadTiffPage(int stopAtErrors) {
  dos::OpenFile file(dos::OpenRead(CurrentFaxFile().name));
  if (file.handle() < 0) return kFileNotFound;
  DosSource source(file.handle());
  return ReadTiffPageFrom(source, stopAtErrors);
}

}  // namespace qob::container
