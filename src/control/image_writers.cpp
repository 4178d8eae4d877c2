// PBM, PNG (libpng) and multi-page Group 4 TIFF (libtiff, the strips coded by
// our own T.6 encoder) output of page images, each through a temporary file.
#include "control/image_writers.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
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

// The image data go to zlib in pieces of whole rows, at most kPieceBytes
// each. Where zlib only ever looks one byte back (run-length matching, or
// none), its stream is restarted after each piece: the pieces are then
// compressed as well, and zlib never slides its window, which it does once
// 64 KB less its lookahead (262 bytes) have gone through, every 32 KB after
// that, each slide recomputing both of its hash tables of 32 K entries or
// more: two fifths of the time of a letter page. The restarted pieces are raw
// deflate data, each ended on a byte boundary by a sync flush, in one zlib
// stream whose header and Adler-32 are written here. The largest IDAT chunk
// is kImageChunkBytes.
constexpr size_t kPieceBytes = 60 * 1024;
constexpr size_t kImageChunkBytes = 64 * 1024;
constexpr int kWindowBits = 15;
// zlib's default memLevel, and that of a restarted stream: zlib's largest,
// whose blocks of 32 K symbols, twice the default's, halve the Huffman tables
// that pages of dense print (mostly literals) build and send.
constexpr int kMemLevel = 8;
constexpr int kRestartedMemLevel = 9;
// The zlib stream header for a 32 KB window, as zlib itself writes it for
// those strategies at any level (RFC 1950): CM 8, CINFO 7, FLEVEL 0, FCHECK 1.
constexpr uint8_t kZlibHeader[2] = {0x78, 0x01};

// Whether zlib's matches with that strategy reach no further back than one
// byte, so that a stream restarted between pieces compresses as well.
bool MatchesOnlyTheByteBefore(ZlibStrategy strategy) {
  return strategy == ZlibStrategy::Rle || strategy == ZlibStrategy::HuffmanOnly;
}

// The rows in one piece: as many as fit in kPieceBytes, at least one.
int RowsPerPiece(const PageBitmap& page) {
  const size_t rowBytes = static_cast<size_t>(std::max(page.RowBytes(), 0)) + 1;
  return static_cast<int>(std::max<size_t>(1, kPieceBytes / rowBytes));
}

// The rows from first (at most count of them) as PNG image data before
// compression: each row its filter byte and its bytes, PNG grey 1 being
// white, so each byte the complement of the bitmap's. The number of bytes
// written to target.
size_t FilterRows(const PageBitmap& page, int first, int count, PngRowFilter filter,
                  uint8_t* target) {
  const size_t rowBytes = static_cast<size_t>(page.RowBytes());
  const int end = std::min(page.rows, first + count);
  uint8_t* start = target;
  for (int row = first; row < end; ++row, target += rowBytes + 1) {
    const uint8_t* source = page.Row(row);
    // The filter types of PNG: 0 none, 2 up (each byte less the byte above,
    // which for the first row is 0).
    if (filter == PngRowFilter::Up && row > 0) {
      const uint8_t* above = page.Row(row - 1);
      target[0] = 2;
      for (size_t i = 0; i < rowBytes; ++i) {
        target[1 + i] = static_cast<uint8_t>(above[i] - source[i]);
      }
    } else {
      target[0] = filter == PngRowFilter::Up ? 2 : 0;
      for (size_t i = 0; i < rowBytes; ++i) target[1 + i] = static_cast<uint8_t>(~source[i]);
    }
  }
  return static_cast<size_t>(target - start);
}

// The buffers and the zlib stream of one PNG being written, set up and
// released outside the code that libpng's errors jump out of.
struct PngImageData {
  z_stream stream{};
  bool started = false;
  // The stream restarts after every piece: raw deflate data, the zlib header
  // and Adler-32 written around them here.
  bool restarted = false;
  int rowsPerPiece = 1;
  std::vector<uint8_t> rows;
  std::vector<uint8_t> chunk;
  ~PngImageData() {
    if (started) deflateEnd(&stream);
  }
};

// Writes the file between setjmp and the end with nothing that needs a
// destructor, since libpng's errors jump straight back here: libpng writes
// the signature, the header and the chunks; the image data are compressed
// here, a piece of rows at a time, and go out as IDAT chunks as they fill.
bool WritePngFile(std::FILE* file, const PageBitmap& page, PngRowFilter filter, PngImageData& data,
                  PngErrorState& errors) {
  static constexpr png_byte kImageData[5] = "IDAT";
  static constexpr png_byte kImageEnd[5] = "IEND";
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
  png_set_IHDR(png, info, static_cast<png_uint_32>(page.width), static_cast<png_uint_32>(page.rows),
               1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  z_stream& stream = data.stream;
  uint8_t* const chunk = data.chunk.data();
  const auto writeChunk = [&] {
    png_write_chunk(png, kImageData, chunk, data.chunk.size() - stream.avail_out);
    stream.next_out = chunk;
    stream.avail_out = static_cast<uInt>(data.chunk.size());
  };
  stream.next_out = chunk;
  stream.avail_out = static_cast<uInt>(data.chunk.size());
  uLong adler = adler32(0, nullptr, 0);
  if (data.restarted) {
    std::memcpy(stream.next_out, kZlibHeader, sizeof kZlibHeader);
    stream.next_out += sizeof kZlibHeader;
    stream.avail_out -= sizeof kZlibHeader;
  }
  for (int row = 0;;) {
    const size_t bytes = FilterRows(page, row, data.rowsPerPiece, filter, data.rows.data());
    row += data.rowsPerPiece;
    if (data.restarted) adler = adler32(adler, data.rows.data(), static_cast<uInt>(bytes));
    const bool last = row >= page.rows;
    // A restarted stream ends each piece on a byte boundary; one stream
    // flushes nothing until its end.
    const int flush = last ? Z_FINISH : data.restarted ? Z_SYNC_FLUSH : Z_NO_FLUSH;
    stream.next_in = data.rows.data();
    stream.avail_in = static_cast<uInt>(bytes);
    // Until zlib has taken the whole piece and done the flush asked for,
    // which it has when it leaves room in the chunk.
    for (;;) {
      const int result = deflate(&stream, flush);
      if (result == Z_STREAM_ERROR) png_error(png, "image data not compressed");
      if (stream.avail_out != 0) break;
      writeChunk();
    }
    if (last) break;
    if (data.restarted && deflateReset(&stream) != Z_OK) {
      png_error(png, "image data not compressed");
    }
  }
  if (data.restarted) {
    // The Adler-32 of all the image data, most significant byte first.
    if (stream.avail_out < 4) writeChunk();
    for (int shift = 24; shift >= 0; shift -= 8) {
      *stream.next_out++ = static_cast<uint8_t>(adler >> shift);
      --stream.avail_out;
    }
  }
  writeChunk();
  png_write_chunk(png, kImageEnd, nullptr, 0);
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

// The permissions of a new file: 0666 less the process's umask, read once
// (umask can only be read by setting it).
mode_t NewFileMode() {
  static const mode_t mode = [] {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

}  // namespace

PageBitmap CodedLines(const PageBitmap& shown) {
  if (shown.resolution == 1) return shown;
  PageBitmap lines;
  lines.width = shown.width;
  lines.resolution = shown.resolution;
  lines.rows = shown.rows / 2;
  const size_t rowBytes = static_cast<size_t>(shown.RowBytes());
  lines.bits.resize(rowBytes * static_cast<size_t>(lines.rows));
  for (int row = 0; row < lines.rows; ++row) {
    std::memcpy(lines.bits.data() + rowBytes * static_cast<size_t>(row), shown.Row(2 * row),
                rowBytes);
  }
  return lines;
}

std::string OutputFile::Create() {
  Discard();
  const size_t slash = path_.find_last_of('/');
  const std::string directory = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  std::string pattern = directory + "." + name + ".XXXXXX";
  descriptor_ = ::mkstemp(pattern.data());
  if (descriptor_ < 0) return CannotWrite(path_, std::strerror(errno));
  temporary_ = pattern;
  ::fchmod(descriptor_, NewFileMode());
  return {};
}

int OutputFile::Release() {
  const int descriptor = descriptor_;
  descriptor_ = -1;
  return descriptor;
}

std::string OutputFile::Commit() {
  if (temporary_.empty()) return CannotWrite(path_, "not created");
  if (descriptor_ >= 0 && ::close(Release()) != 0) {
    const std::string why = std::strerror(errno);
    Discard();
    return CannotWrite(path_, why);
  }
  // rename() puts the whole file in place at once and replaces a link
  // itself, not what it points to.
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    Discard();
    return CannotWrite(path_, why);
  }
  temporary_.clear();
  return {};
}

void OutputFile::Discard() {
  if (descriptor_ >= 0) ::close(Release());
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

namespace {

// A stdio stream over a new output file; the stream closes the descriptor.
std::FILE* OpenStream(OutputFile& output, std::string& problem) {
  problem = output.Create();
  if (!problem.empty()) return nullptr;
  std::FILE* file = ::fdopen(output.Descriptor(), "wb");
  if (file == nullptr) {
    problem = CannotWrite(output.Path(), std::strerror(errno));
    return nullptr;
  }
  output.Release();
  return file;
}

}  // namespace

std::string WritePbm(const std::string& path, const PageBitmap& page) {
  OutputFile output(path);
  std::string problem;
  std::FILE* file = OpenStream(output, problem);
  if (file == nullptr) return problem;
  std::fprintf(file, "P4\n%d %d\n", page.width, page.rows);
  std::fwrite(page.bits.data(), 1,
              static_cast<size_t>(page.RowBytes()) * static_cast<size_t>(page.rows), file);
  bool failed = std::ferror(file) != 0;
  const int error = errno;
  if (std::fclose(file) != 0) failed = true;
  if (failed) return CannotWrite(path, std::strerror(error != 0 ? error : EIO));
  return output.Commit();
}

std::string WritePng(const std::string& path, const PageBitmap& page, PngCompression compression) {
  OutputFile output(path);
  std::string problem;
  std::FILE* file = OpenStream(output, problem);
  if (file == nullptr) return problem;
  PngErrorState errors;
  PngImageData data;
  data.rowsPerPiece = RowsPerPiece(page);
  data.rows.resize(static_cast<size_t>(data.rowsPerPiece) *
                   (static_cast<size_t>(std::max(page.RowBytes(), 0)) + 1));
  data.chunk.resize(kImageChunkBytes);
  data.restarted = MatchesOnlyTheByteBefore(compression.strategy);
  // A negative windowBits asks zlib for raw deflate data.
  data.started = deflateInit2(&data.stream, compression.level, Z_DEFLATED,
                              data.restarted ? -kWindowBits : kWindowBits,
                              data.restarted ? kRestartedMemLevel : kMemLevel,
                              static_cast<int>(compression.strategy)) == Z_OK;
  bool written = false;
  if (!data.started) {
    std::snprintf(errors.message, sizeof errors.message, "out of memory");
  } else {
    written = WritePngFile(file, page, compression.filter, data, errors);
  }
  if (written && std::ferror(file) != 0) {
    written = false;
    std::snprintf(errors.message, sizeof errors.message, "%s", std::strerror(errno));
  }
  if (std::fclose(file) != 0 && written) {
    written = false;
    std::snprintf(errors.message, sizeof errors.message, "%s", std::strerror(errno));
  }
  if (!written) return CannotWrite(path, errors.message);
  return output.Commit();
}

std::string TiffWriter::Open(const std::string& path) {
  Close();
  TIFFSetErrorHandler(TiffError);
  TIFFSetWarningHandler(TiffWarning);
  tiffError[0] = '\0';
  failed_ = false;
  output_ = std::make_unique<OutputFile>(path);
  if (std::string problem = output_->Create(); !problem.empty()) {
    output_.reset();
    return problem;
  }
  file_ = TIFFFdOpen(output_->Descriptor(), path.c_str(), "w");
  if (file_ == nullptr) {
    output_.reset();
    return CannotWrite(path, tiffError[0] ? tiffError : std::strerror(errno));
  }
  // libtiff closes the descriptor with the file.
  output_->Release();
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
    failed_ = true;
    return CannotWrite(output_->Path(), tiffError[0] ? tiffError : "strip not written");
  }
  if (!TIFFWriteDirectory(tiff)) {
    failed_ = true;
    return CannotWrite(output_->Path(), tiffError[0] ? tiffError : "directory not written");
  }
  return {};
}

std::string TiffWriter::Close() {
  if (file_ == nullptr) return {};
  TIFF* tiff = static_cast<TIFF*>(file_);
  file_ = nullptr;
  tiffError[0] = '\0';
  // Flushes what is still buffered; a failure to write shows in the error.
  const int flushed = TIFFFlush(tiff);
  TIFFClose(tiff);
  std::string problem;
  if (!failed_ && flushed != 1) {
    problem = CannotWrite(output_->Path(), tiffError[0] ? tiffError : "write error");
    failed_ = true;
  }
  if (!failed_) problem = output_->Commit();
  output_.reset();
  return problem;
}

std::vector<std::string> LibraryVersions() {
  std::string tiff = TIFFGetVersion();
  // libtiff's text is "LIBTIFF, Version 4.5.0" and a copyright notice.
  const size_t end = tiff.find('\n');
  if (end != std::string::npos) tiff.erase(end);
  return {tiff, std::string("libpng ") + png_get_libpng_ver(nullptr),
          std::string("zlib ") + zlibVersion()};
}

}  // namespace qob::control
