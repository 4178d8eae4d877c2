// The converter's image files: one page as a raw PBM or a 1-bit grey PNG, and
// a multi-page CCITT Group 4 TIFF.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qob::control {

// One page as an image: rows of (width + 7) / 8 bytes, the most significant
// bit leftmost, 1 = black (the page store's complement). The bits past the
// width in a row's last byte are 0.
struct PageBitmap {
  int width = 0;
  int rows = 0;
  int resolution = 1;  // 1 fine (196 lines per inch), 0 normal (98)
  std::vector<uint8_t> bits;

  int RowBytes() const { return (width + 7) / 8; }
  const uint8_t* Row(int row) const {
    return bits.data() + static_cast<size_t>(row) * static_cast<size_t>(RowBytes());
  }
};

// Writes a raw PBM (P4). An empty string on success, else what failed.
std::string WritePbm(const std::string& path, const PageBitmap& page);

// zlib's strategies, by zlib's own numbers.
enum class ZlibStrategy { Default = 0, Filtered = 1, HuffmanOnly = 2, Rle = 3, Fixed = 4 };

// The PNG row filters this writer can apply before compression: none, or
// each byte as its difference from the byte above (Up).
enum class PngRowFilter { None, Up };

// How the PNG writer has zlib compress the rows.
struct PngCompression {
  int level = 6;  // 1 (fastest) to 9 (smallest); 6 is zlib's default
  ZlibStrategy strategy = ZlibStrategy::Default;
  PngRowFilter filter = PngRowFilter::None;
};

// The compression for fax pages, chosen by the files' size and writing time
// on pages of text (bench/image_bench.cpp measures the choices): a fax row is
// runs of equal bytes, mostly white, and after the Up filter a row the same as
// the one above is all zeros, so zlib's run-length matching at its fastest
// level writes a letter or a cover sheet in a third to a half of the time of
// zlib's default level, in files an eighth larger (dense small print: a
// quarter of the time, two thirds larger).
inline constexpr PngCompression kFaxPngCompression{1, ZlibStrategy::Rle, PngRowFilter::Up};

// Writes a PNG of bit depth 1, colour type grey (0 black, 1 white).
std::string WritePng(const std::string& path, const PageBitmap& page,
                     PngCompression compression = kFaxPngCompression);

// A TIFF file that receives one page after another: CCITT Group 4, one strip
// per page, min-is-white, 204 dots per inch across and 196 or 98 down.
// Every page added is a complete directory, so the pages already written stay
// readable when a later one fails.
class TiffWriter {
 public:
  TiffWriter() = default;
  TiffWriter(const TiffWriter&) = delete;
  TiffWriter& operator=(const TiffWriter&) = delete;
  ~TiffWriter() { Close(); }

  // Creates the file; an empty string on success.
  std::string Open(const std::string& path);
  // Appends a page as the next directory; an empty string on success.
  std::string AddPage(const PageBitmap& page, int pageNumber);
  bool IsOpen() const { return file_ != nullptr; }
  void Close();

 private:
  void* file_ = nullptr;  // the libtiff handle
  std::string path_;
  std::vector<uint8_t> strip_;  // the coded page, kept for the next one's room
};

}  // namespace qob::control
