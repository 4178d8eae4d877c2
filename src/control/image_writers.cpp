// PBM, PNG (libpng) and multi-page Group 4 TIFF (libtiff, the strips coded by
// our own T.6 encoder) output of page images.
#include "control/image_writers.h"

#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "t4/t6_encoder.h"

namespace qob::control {
namespace {

static_assert(static_cast<int>(ZlibStrategy::Default) == Z_DEFAULT_STRATEGY &&
              static_cast<int>(ZlibStrategy::Filtered) == Z_FILTERED &&
              static_cast<int>(ZlibStrategy::HuffmanOnly) == Z_HUFFMAN_ONLY &&
              static_cast<int>(ZlibStrategy::Rle) == Z_RLE &&
              static_cast<int>(ZlibStrategy::Fixed) == Z_FIXED);

std::string CannotWrite(const std::string& path, const std::string& why) {
  return "cannot write " + path + ": " + why;
}

// libpng reports through longjmp; the error text is kept here for the caller.
struct PngErrorState {
  char message[256] = "";
};

void PngError(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// Writes the rows between setjmp and the end with nothing that needs a
// destructor, since libpng's errors jump straight back here. PNG grey 1 is
// white, so each row is the complement of the bitmap's.
bool WritePngRows(std::FILE* file, const PageBitmap& page, PngCompression compression,
                  png_bytep rowBuffer, PngErrorState& errors) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, PngError, PngWarning);
  if (png == nullptr) {
    std::snprintf(errors.message, sizeof errors.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    if (info == nullptr) std::snprintf(errors.message, sizeof errors.message, "out of memory");
    png_destroy_write_struct(&png, info == nullptr ? nullptr : &info);
    return false;
  }
  png_init_io(png, file);
  png_set_compression_level(png, compression.level);
  png_set_compression_strategy(png, static_cast<int>(compression.strategy));
  png_set_filter(png, PNG_FILTER_TYPE_BASE,
                 compression.filter == PngRowFilter::Up ? PNG_FILTER_UP : PNG_FILTER_NONE);
  png_set_IHDR(png, info, static_cast<png_uint_32>(page.width), static_cast<png_uint_32>(page.rows),
               1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const int rowBytes = page.RowBytes();
  for (int row = 0; row < page.rows; ++row) {
    const uint8_t* source = page.Row(row);
    for (int i = 0; i < rowBytes; ++i) rowBuffer[i] = static_cast<png_byte>(~source[i]);
    png_write_row(png, rowBuffer);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// libtiff's last error message, kept for the caller instead of being printed.
char tiffError[256] = "";

void TiffError(const char* module, const char* format, va_list arguments) {
  char text[200];
  std::vsnprintf(text, sizeof text, format, arguments);
  std::snprintf(tiffError, sizeof tiffError, "%s%s%s", module ? module : "", module ? ": " : "",
                text);
}

void TiffWarning(const char*, const char*, va_list) {}

}  // namespace

std::string WritePbm(const std::string& path, const PageBitmap& page) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return CannotWrite(path, std::strerror(errno));
  std::fprintf(file, "P4\n%d %d\n", page.width, page.rows);
  std::fwrite(page.bits.data(), 1,
              static_cast<size_t>(page.RowBytes()) * static_cast<size_t>(page.rows), file);
  bool failed = std::ferror(file) != 0;
  if (std::fclose(file) != 0) failed = true;
  return failed ? CannotWrite(path, "write error") : std::string();
}

std::string WritePng(const std::string& path, const PageBitmap& page, PngCompression compression) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return CannotWrite(path, std::strerror(errno));
  std::vector<png_byte> rowBuffer(static_cast<size_t>(page.RowBytes()) + 1);
  PngErrorState errors;
  bool written = WritePngRows(file, page, compression, rowBuffer.data(), errors);
  if (std::fclose(file) != 0 && written) {
    written = false;
    std::snprintf(errors.message, sizeof errors.message, "write error");
  }
  return written ? std::string() : CannotWrite(path, errors.message);
}

std::string TiffWriter::Open(const std::string& path) {
  Close();
  TIFFSetErrorHandler(TiffError);
  TIFFSetWarningHandler(TiffWarning);
  tiffError[0] = '\0';
  file_ = TIFFOpen(path.c_str(), "w");
  path_ = path;
  if (file_ == nullptr) return CannotWrite(path, tiffError[0] ? tiffError : std::strerror(errno));
  return {};
}

std::string TiffWriter::AddPage(const PageBitmap& page, int pageNumber) {
  TIFF* tiff = static_cast<TIFF*>(file_);
  tiffError[0] = '\0';
  const uint32_t rows = static_cast<uint32_t>(page.rows);
  TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(page.width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, rows);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tiff, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rows);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 204.0f);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, page.resolution == 1 ? 196.0f : 98.0f);
  // The total is not known while pages are still being decoded: 0 says so.
  TIFFSetField(tiff, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(pageNumber - 1), uint16_t{0});
  TIFFSetField(tiff, TIFFTAG_SOFTWARE, "qobconv");
  TIFFSetField(tiff, TIFFTAG_GROUP4OPTIONS, 0);
  // The strip is coded here and handed over as it is; min-is-white stores 1
  // for black, as the bitmap does.
  strip_.clear();
  t4::EncodeT6Page(page.bits.data(), static_cast<size_t>(page.RowBytes()), page.width, page.rows,
                   strip_);
  const tmsize_t stripBytes = static_cast<tmsize_t>(strip_.size());
  if (TIFFWriteRawStrip(tiff, 0, strip_.data(), stripBytes) != stripBytes) {
    return CannotWrite(path_, tiffError[0] ? tiffError : "strip not written");
  }
  if (!TIFFWriteDirectory(tiff)) {
    return CannotWrite(path_, tiffError[0] ? tiffError : "directory not written");
  }
  return {};
}

void TiffWriter::Close() {
  if (file_ != nullptr) TIFFClose(static_cast<TIFF*>(file_));
  file_ = nullptr;
}

}  // namespace qob::control
