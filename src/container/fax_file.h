// The record of the open fax file: its container format, the geometry and
// coding of the current page, its line counts and the directory of page offsets.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qob::container {

// Container format codes, as the command line selects them.
enum class FaxFormat : int16_t {
  RawBitmap = -1,  // /BET: uncompressed lines, one page
  Starfax = 0,
  Fff = 1,
  RawCoded = 2,  // /DEF: T.4 data described on the command line
  LetsBeatFax = 3,
  Tiff = 4,  // a TIFF file of bilevel pages, read through libtiff
};

// How a page's image is stored in the file: the T.4 codings of the fax
// containers (FaxFile.coding), and what a TIFF page may use besides.
enum class ImageCoding : int16_t { MH, MR, G4, Rle, PackBits, Lzw, Deflate, None };

inline constexpr int kPageOffsetCount = 100;
inline constexpr int16_t kWidthA4 = 1728;
inline constexpr int16_t kWidthB4 = 2048;

struct FaxFile {
  // DrivePrefix followed by the file name. Not limited in length on the host;
  // a window that shows it shortens it to fit.
  std::string name;
  FaxFormat format = FaxFormat::Starfax;
  int16_t totalLines = 0;    // rows of the page image with its fill rows, a multiple of 32
  int16_t decodedLines = 0;  // coded lines decoded (bitmap lines read), without fill rows
  int16_t errorLines = 0;    // lines that decoded with an error
  int16_t resolution = 1;    // 1 fine, 0 normal
  int16_t width = kWidthA4;  // pixels per line
  int16_t coding = 0;        // 0 MH, 1 MR
  int16_t bitOrder = 0;      // 0 least significant bit first, 1 most significant bit first
  int16_t headerOffset = 0;  // /DEF: offset of the first coded line, 0 to 9999
  // The compression of the current TIFF page (its coding is not one of the
  // two that `coding` holds).
  ImageCoding tiffCoding = ImageCoding::None;
  // The pixels of the current TIFF page's rows as they are shown (its width,
  // or 2048 when scaled); `width` is that rounded up to whole 32-pixel units.
  int16_t tiffWidth = 0;
  std::array<uint32_t, kPageOffsetCount> pageOffset{};
  int16_t currentPage = 0;
  int16_t lastPage = -1;  // -1 while the last page is not known
};

// The one FaxFile of the run. It is never reset between files: the header
// readers overwrite what their headers carry and nothing else.
FaxFile& CurrentFaxFile();

// The coding of the FaxFile's current page: None for a raw bitmap, the TIFF
// page's own for a TIFF file, else MH or MR by `coding`.
ImageCoding CurrentImageCoding(const FaxFile& fax);

// "MH", "MR", "G4", "RLE", "PackBits", "LZW", "Deflate" or "none".
const char* ImageCodingName(ImageCoding coding);

}  // namespace qob::container
