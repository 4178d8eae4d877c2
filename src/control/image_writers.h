// The converter's image files: one page as a raw PBM or a 1-bit grey PNG, and
// a multi-page CCITT Group 4 TIFF or PDF. Every file is written whole or not
// at all: under a temporary name in its directory, renamed into place when
// complete.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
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

// The page's coded lines: at normal resolution every second row of the page
// as the viewer shows it (each line stands there twice), else the page.
PageBitmap CodedLines(const PageBitmap& shown);

// An output file under construction: created under a temporary name in the
// directory of its path (".NAME.XXXXXX"), with the permissions a new file
// gets (0666 less the umask), and renamed to its path by Commit, which
// replaces what was there: a symbolic link is replaced, its target left
// alone. Not committed, it is removed.
class OutputFile {
 public:
  explicit OutputFile(std::string path) : path_(std::move(path)) {}
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { Discard(); }

  // Creates the temporary file; an empty string, else what failed.
  std::string Create();
  // The temporary file's descriptor, owned by this object until Release.
  int Descriptor() const { return descriptor_; }
  // Hands the descriptor to whoever closes it (a stdio stream, libtiff).
  int Release();
  const std::string& Path() const { return path_; }
  // Closes the descriptor if still held and renames the file into place; an
  // empty string, else what failed (and the temporary file is gone).
  std::string Commit();
  // Removes the temporary file.
  void Discard();

 private:
  std::string path_;
  std::string temporary_;
  int descriptor_ = -1;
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
// The file appears at its path when it is closed after pages that were all
// written; after a failure nothing of it remains.
class TiffWriter {
 public:
  TiffWriter() = default;
  TiffWriter(const TiffWriter&) = delete;
  TiffWriter& operator=(const TiffWriter&) = delete;
  ~TiffWriter() { Close(); }

  // Creates the file; an empty string on success.
  std::string Open(const std::string& path);
  // Appends a page as the next directory; an empty string on success. Its
  // rows are the TIFF's rows (give CodedLines for a page as shown).
  std::string AddPage(const PageBitmap& page, int pageNumber);
  bool IsOpen() const { return file_ != nullptr; }
  // Finishes the file and puts it in place (unless a page failed, when it
  // is removed); an empty string, else what failed.
  std::string Close();

 private:
  void* file_ = nullptr;  // the libtiff handle
  std::unique_ptr<OutputFile> output_;
  bool failed_ = false;
  std::vector<uint8_t> strip_;  // the coded page, kept for the next one's room
};

// A PDF file that receives one page after another, each page one CCITT
// Group 4 image (coded by our T.6 encoder) at its own resolution: the page
// is the image, 204 dots per inch across and 196 or 98 down, as tiff2pdf
// makes a fax TIFF's pages. The document is written (through qpdf) when it is
// closed after pages that were all added; after a failure nothing remains.
class PdfWriter {
 public:
  PdfWriter();
  PdfWriter(const PdfWriter&) = delete;
  PdfWriter& operator=(const PdfWriter&) = delete;
  ~PdfWriter();

  std::string Open(const std::string& path);
  // Appends a page; its rows are the image's (give CodedLines).
  std::string AddPage(const PageBitmap& page);
  bool IsOpen() const;
  std::string Close();

 private:
  struct Document;
  std::unique_ptr<Document> document_;
};

// qpdf's version ("11.3.0").
std::string QpdfVersion();

// The versions of the libraries that both programs read TIFF and write
// images through, a line each ("libtiff 4.5.0", ...). qpdf is not among
// them: only the converter writes PDF, and the viewer does not load qpdf.
std::vector<std::string> LibraryVersions();

}  // namespace qob::control
