// PBM, PNG and TIFF output read back through libpng, libtiff and netpbm.
#include "control/image_writers.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qob::control {
namespace {

namespace fs = std::filesystem;

// A page with runs of every length and a few solid rows, so that the coders
// meet long and short runs and both colours at the row edges.
PageBitmap MakePage(int width, int rows, int resolution) {
  PageBitmap page;
  page.width = width;
  page.rows = rows;
  page.resolution = resolution;
  page.bits.assign(static_cast<size_t>(page.RowBytes()) * static_cast<size_t>(rows), 0);
  for (int r = 0; r < rows; ++r) {
    uint8_t* row = page.bits.data() + static_cast<size_t>(r) * static_cast<size_t>(page.RowBytes());
    int x = 0;
    bool black = r % 3 == 1;
    for (int run = 1 + r % 7; x < width; run = (run * 37 + r) % 211 + 1) {
      for (int i = 0; i < run && x < width; ++i, ++x) {
        if (black || r % 10 == 9) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
      black = !black;
    }
  }
  return page;
}

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ImageWritersTest : public testing::Test {
 protected:
  void SetUp() override {
    directory_ =
        fs::temp_directory_path() / ("qob_image_writers_" + std::to_string(::getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }
  std::string Path(const char* name) const { return (directory_ / name).string(); }

  fs::path directory_;
};

TEST_F(ImageWritersTest, PbmIsRawP4WithBlackAsOne) {
  PageBitmap page = MakePage(13, 3, 1);
  ASSERT_EQ(WritePbm(Path("a.pbm"), page), "");
  std::string expected = "P4\n13 3\n" + std::string(page.bits.begin(), page.bits.end());
  EXPECT_TRUE(ReadWholeFile(Path("a.pbm")) == expected);
}

TEST_F(ImageWritersTest, PngIsOneBitGreyThatNetpbmReadsAsThePbm) {
  for (int width : {1728, 2048, 13}) {
    SCOPED_TRACE(width);
    PageBitmap page = MakePage(width, 41, 1);
    ASSERT_EQ(WritePng(Path("a.png"), page), "");
    ASSERT_EQ(WritePbm(Path("a.pbm"), page), "");

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, Path("a.png").c_str()));
    EXPECT_EQ(image.width, static_cast<png_uint_32>(width));
    EXPECT_EQ(image.height, 41u);
    png_image_free(&image);

    // netpbm's reader gives back exactly the PBM, white being 0 there.
    std::string command = "pngtopnm " + Path("a.png") + " > " + Path("b.pbm") + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(ReadWholeFile(Path("b.pbm")) == ReadWholeFile(Path("a.pbm")));
  }
}

TEST_F(ImageWritersTest, TiffHoldsEveryPageAsGroup4WithFaxResolutions) {
  const PageBitmap pages[] = {MakePage(1728, 57, 1), MakePage(1728, 120, 0), MakePage(2048, 64, 1)};
  {
    TiffWriter writer;
    ASSERT_EQ(writer.Open(Path("a.tif")), "");
    for (int n = 0; n < 3; ++n) ASSERT_EQ(writer.AddPage(pages[n], n + 1), "");
  }
  TIFF* tiff = TIFFOpen(Path("a.tif").c_str(), "r");
  ASSERT_NE(tiff, nullptr);
  EXPECT_EQ(TIFFNumberOfDirectories(tiff), 3);
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    const PageBitmap& page = pages[n];
    ASSERT_TRUE(TIFFSetDirectory(tiff, static_cast<tdir_t>(n)));
    uint32_t width = 0, length = 0;
    uint16_t compression = 0, photometric = 9, unit = 0, bits = 0, page0 = 0, total = 0;
    float xResolution = 0, yResolution = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &length);
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xResolution);
    TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &yResolution);
    TIFFGetField(tiff, TIFFTAG_PAGENUMBER, &page0, &total);
    EXPECT_EQ(width, static_cast<uint32_t>(page.width));
    EXPECT_EQ(length, static_cast<uint32_t>(page.rows));
    EXPECT_EQ(compression, COMPRESSION_CCITTFAX4);
    EXPECT_EQ(photometric, PHOTOMETRIC_MINISWHITE);
    EXPECT_EQ(bits, 1);
    EXPECT_EQ(unit, RESUNIT_INCH);
    EXPECT_EQ(xResolution, 204.0f);
    EXPECT_EQ(yResolution, page.resolution == 1 ? 196.0f : 98.0f);
    EXPECT_EQ(page0, n);
    EXPECT_EQ(TIFFNumberOfStrips(tiff), 1u);
    std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tiff)));
    ASSERT_EQ(row.size(), static_cast<size_t>(page.RowBytes()));
    for (int r = 0; r < page.rows; ++r) {
      ASSERT_EQ(TIFFReadScanline(tiff, row.data(), static_cast<uint32_t>(r), 0), 1);
      ASSERT_EQ(0, std::memcmp(row.data(), page.Row(r), row.size())) << "row " << r;
    }
  }
  TIFFClose(tiff);

  // And netpbm's libtiff-based reader agrees with the PBM of the first page.
  ASSERT_EQ(WritePbm(Path("a.pbm"), pages[0]), "");
  std::string command = "tifftopnm " + Path("a.tif") + " > " + Path("b.pbm") + " 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // It writes every image of the file, one after the other; the first is ours.
  std::string first = ReadWholeFile(Path("a.pbm"));
  EXPECT_TRUE(ReadWholeFile(Path("b.pbm")).substr(0, first.size()) == first);
}

// Every compression the PNG writer offers, the row filters among them, gives
// the same image, as netpbm reads it.
TEST_F(ImageWritersTest, PngOfEveryCompressionIsTheSameImage) {
  const PngCompression choices[] = {
      kFaxPngCompression,
      {6, ZlibStrategy::Default, PngRowFilter::None},
      {9, ZlibStrategy::Filtered, PngRowFilter::Up},
      {1, ZlibStrategy::HuffmanOnly, PngRowFilter::None},
      {1, ZlibStrategy::Fixed, PngRowFilter::Up},
  };
  // More rows than two pieces (60 KB of rows each), so that pieces meet inside the
  // image and a restarted stream is checked whole by libpng (its Adler-32).
  const PageBitmap page = MakePage(1999, 600, 1);
  ASSERT_EQ(WritePbm(Path("a.pbm"), page), "");
  const std::string pbm = ReadWholeFile(Path("a.pbm"));
  for (const PngCompression& choice : choices) {
    SCOPED_TRACE(testing::Message()
                 << "level " << choice.level << " strategy " << static_cast<int>(choice.strategy)
                 << " filter " << static_cast<int>(choice.filter));
    ASSERT_EQ(WritePng(Path("a.png"), page, choice), "");
    std::string command = "pngtopnm " + Path("a.png") + " > " + Path("b.pbm") + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(ReadWholeFile(Path("b.pbm")) == pbm);
  }
}

// Pages of widths that are no multiple of 8 or 32, of one row and of a few:
// the strips our encoder writes decode to the rows, by libtiff's reader.
TEST_F(ImageWritersTest, TiffPagesOfOddWidthsAndFewRowsReadBackAsTheirRows) {
  const PageBitmap pages[] = {MakePage(13, 1, 1), MakePage(1999, 37, 0), MakePage(1, 5, 1),
                              MakePage(2047, 1, 0)};
  {
    TiffWriter writer;
    ASSERT_EQ(writer.Open(Path("a.tif")), "");
    for (int n = 0; n < 4; ++n) ASSERT_EQ(writer.AddPage(pages[n], n + 1), "");
  }
  TIFF* tiff = TIFFOpen(Path("a.tif").c_str(), "r");
  ASSERT_NE(tiff, nullptr);
  ASSERT_EQ(TIFFNumberOfDirectories(tiff), 4);
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    const PageBitmap& page = pages[n];
    ASSERT_TRUE(TIFFSetDirectory(tiff, static_cast<tdir_t>(n)));
    uint32_t options = 99;
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_GROUP4OPTIONS, &options), 1);
    EXPECT_EQ(options, 0u);
    std::vector<uint8_t> strip(static_cast<size_t>(page.RowBytes()) *
                               static_cast<size_t>(page.rows));
    EXPECT_EQ(TIFFReadEncodedStrip(tiff, 0, strip.data(), static_cast<tmsize_t>(strip.size())),
              static_cast<tmsize_t>(strip.size()));
    EXPECT_TRUE(strip == page.bits);
  }
  TIFFClose(tiff);
  // libtiff's own check decodes every strip without a complaint.
  std::string command = "tiffinfo -D " + Path("a.tif") + " 2>&1 >/dev/null | grep -q .";
  EXPECT_NE(std::system(command.c_str()), 0);
}

TEST_F(ImageWritersTest, AFileThatCannotBeCreatedIsReported) {
  PageBitmap page = MakePage(1728, 2, 1);
  std::string missing = Path("no/such/dir/x");
  EXPECT_NE(WritePbm(missing + ".pbm", page).find("cannot write"), std::string::npos);
  EXPECT_NE(WritePng(missing + ".png", page).find("cannot write"), std::string::npos);
  TiffWriter writer;
  EXPECT_NE(writer.Open(missing + ".tif").find("cannot write"), std::string::npos);
  EXPECT_FALSE(writer.IsOpen());
}

}  // namespace
}  // namespace qob::control
