// The TIFF reader: pages libtiff writes in every compression, fill order and
// photometric QOB reads become the store rows of their pixels; resolution
// from the tags or the page's shape; wide pages scaled to 2048 pixels; damaged
// strips counted as erroneous lines; what is no bilevel page refused.
#include "container/tiff_file.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "container/fax_file.h"
#include "container/identify.h"
#include "container/page_headers.h"
#include "platform/machine.h"
#include "store/page_store.h"
#include "support/fax_stream.h"

namespace qob::container {
namespace {

using Bytes = std::vector<uint8_t>;
using faxtest::TempDirectory;

// A page's pixels, 1 = black, rows of (width + 7) / 8 bytes.
struct Page {
  uint32_t width = 0;
  uint32_t height = 0;
  Bytes bits;

  size_t RowBytes() const { return (width + 7) / 8; }
  bool Black(uint32_t x, uint32_t y) const {
    return (bits[y * RowBytes() + x / 8] & (0x80 >> (x % 8))) != 0;
  }
  void SetBlack(uint32_t x, uint32_t y) {
    bits[y * RowBytes() + x / 8] =
        static_cast<uint8_t>(bits[y * RowBytes() + x / 8] | (0x80 >> (x % 8)));
  }
};

// Text-like rows: runs of black whose place and length change from row to
// row, so that every coding has changes to code and no two rows repeat.
Page PatternPage(uint32_t width, uint32_t height) {
  Page page{width, height, Bytes((width + 7) / 8 * height, 0)};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = (y * 7) % 13; x < width; x += 17 + y % 5) {
      for (uint32_t run = 0; run < 1 + (x + y) % 6 && x + run < width; ++run)
        page.SetBlack(x + run, y);
    }
  }
  return page;
}

// How a test TIFF page is written.
struct Layout {
  uint16_t compression = COMPRESSION_CCITTFAX4;
  uint32_t group3Options = 0;
  uint16_t fillOrder = FILLORDER_MSB2LSB;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  float yResolution = 196;  // 0: no resolution tags
  uint16_t unit = RESUNIT_INCH;
  uint32_t rowsPerStrip = 0;  // 0: one strip
  uint16_t bitsPerSample = 1;
};

// libtiff writes the pages (its coders code them) into a file whose bytes
// are returned.
Bytes WriteTiff(const TempDirectory& directory, const std::vector<Page>& pages,
                const Layout& layout) {
  const std::string path = directory.path() + "/t.tif";
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  EXPECT_NE(tiff, nullptr);
  for (const Page& page : pages) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, page.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bitsPerSample);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compression);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(tiff, TIFFTAG_FILLORDER, layout.fillOrder);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP,
                 layout.rowsPerStrip ? layout.rowsPerStrip : page.height);
    if (layout.compression == COMPRESSION_CCITTFAX3) {
      TIFFSetField(tiff, TIFFTAG_GROUP3OPTIONS, layout.group3Options);
    }
    if (layout.yResolution > 0) {
      TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, layout.unit);
      TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 204.0f);
      TIFFSetField(tiff, TIFFTAG_YRESOLUTION, layout.yResolution);
    }
    std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tiff)));
    for (uint32_t y = 0; y < page.height; ++y) {
      for (size_t i = 0; i < page.RowBytes(); ++i) {
        const uint8_t black = page.bits[y * page.RowBytes() + i];
        row[i] =
            layout.photometric == PHOTOMETRIC_MINISBLACK ? static_cast<uint8_t>(~black) : black;
      }
      EXPECT_EQ(TIFFWriteScanline(tiff, row.data(), y, 0), 1);
    }
    TIFFWriteDirectory(tiff);
  }
  TIFFClose(tiff);
  return directory.Read("t.tif");
}

class TiffFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(store::OpenPageStore(store::kStorePageCount), 1); }
  void TearDown() override { store::ClosePageStore(); }

  // Identifies the bytes and reads their page n.
  int ReadPage(const Bytes& bytes, int n, int stopAtErrors = 300) {
    FaxFile& fax = CurrentFaxFile();
    fax.format = FaxFormat::Tiff;
    MemorySource header(bytes.data(), bytes.size());
    if (int result = ReadTiffHeader(header); result != 0) return result;
    fax.currentPage = static_cast<int16_t>(n);
    MemorySource source(bytes.data(), bytes.size());
    return ReadTiffPage(source, stopAtErrors);
  }

  // Whether store line `line` holds the page's row (1 = white there, the
  // pixels past the width white too).
  static testing::AssertionResult StoreLineIs(int line, const Page& page, uint32_t row) {
    const FaxFile& fax = CurrentFaxFile();
    const int rowBytes = fax.width / 8;
    const int storeRow = fax.resolution == 1 ? line : 2 * line + 1;
    const uint8_t* stored =
        store::MapPage(store::RowStorePage(storeRow)) + store::RowOffset(storeRow, rowBytes);
    for (int x = 0; x < fax.width; ++x) {
      const bool white = (stored[x / 8] & (0x80 >> (x % 8))) != 0;
      const bool black = static_cast<uint32_t>(x) < page.width && page.Black(x, row);
      if (white == black) return testing::AssertionFailure() << "line " << line << " pixel " << x;
    }
    return testing::AssertionSuccess();
  }

  platform::FreshMachine machine_;
  TempDirectory directory_;
};

TEST_F(TiffFileTest, EveryCodingFillOrderAndPhotometricGivesThePagesRows) {
  struct Case {
    const char* name;
    Layout layout;
    ImageCoding coding;
  };
  const Case cases[] = {
      {"G4", {COMPRESSION_CCITTFAX4}, ImageCoding::G4},
      {"G4 lsb2msb", {COMPRESSION_CCITTFAX4, 0, FILLORDER_LSB2MSB}, ImageCoding::G4},
      {"MH", {COMPRESSION_CCITTFAX3, 0}, ImageCoding::MH},
      {"MH lsb2msb with fill bits",
       {COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS, FILLORDER_LSB2MSB},
       ImageCoding::MH},
      {"MR", {COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING}, ImageCoding::MR},
      {"RLE", {COMPRESSION_CCITTRLE}, ImageCoding::Rle},
      {"PackBits min-is-black, strips of 7 rows",
       {COMPRESSION_PACKBITS, 0, FILLORDER_MSB2LSB, PHOTOMETRIC_MINISBLACK, 196, RESUNIT_INCH, 7},
       ImageCoding::PackBits},
      {"none lsb2msb", {COMPRESSION_NONE, 0, FILLORDER_LSB2MSB}, ImageCoding::None},
      {"LZW", {COMPRESSION_LZW}, ImageCoding::Lzw},
  };
  // A width that is no multiple of 8 (nor 32), and the A4 width.
  for (uint32_t width : {1001u, 1728u}) {
    const Page page = PatternPage(width, 45);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " width " + std::to_string(width));
      ASSERT_EQ(ReadPage(WriteTiff(directory_, {page}, c.layout), 0), 0);
      const FaxFile& fax = CurrentFaxFile();
      EXPECT_EQ(fax.tiffCoding, c.coding);
      EXPECT_EQ(fax.width, StoreWidth(static_cast<uint16_t>(width)));
      EXPECT_EQ(fax.resolution, 1);
      EXPECT_EQ(fax.decodedLines, 45);
      EXPECT_EQ(fax.errorLines, 0);
      EXPECT_EQ(fax.totalLines, 64);
      for (int y = 0; y < 45; ++y) ASSERT_TRUE(StoreLineIs(y, page, static_cast<uint32_t>(y)));
    }
  }
}

TEST_F(TiffFileTest, ResolutionComesFromTheTagsOrThePagesShape) {
  struct Case {
    float yResolution;
    uint16_t unit;
    uint32_t height;
    int16_t resolution;
  };
  const Case cases[] = {
      {196, RESUNIT_INCH, 40, 1},
      {98, RESUNIT_INCH, 40, 0},
      {150, RESUNIT_INCH, 40, 1},
      {149, RESUNIT_INCH, 40, 0},
      {77.17f, RESUNIT_CENTIMETER, 40, 1},
      {38.5f, RESUNIT_CENTIMETER, 40, 0},
      // No tags: taller than nine tenths of the width is fine.
      {0, RESUNIT_INCH, 90, 1},
      {0, RESUNIT_INCH, 80, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.yResolution) + " " + std::to_string(c.height));
    Layout layout;
    layout.yResolution = c.yResolution;
    layout.unit = c.unit;
    const Page page = PatternPage(100, c.height);
    ASSERT_EQ(ReadPage(WriteTiff(directory_, {page}, layout), 0), 0);
    EXPECT_EQ(CurrentFaxFile().resolution, c.resolution);
    // A normal page's lines stand in every second row, as the decoder leaves them.
    for (int y = 0; y < static_cast<int>(c.height); ++y) {
      ASSERT_TRUE(StoreLineIs(y, page, static_cast<uint32_t>(y)));
    }
  }
}

// A 4096-pixel page is shown 2048 wide with half its rows: each shown pixel
// is black when any of the four it covers is. A page of 2480 (A4 at 300 dpi)
// keeps its aspect too, and its resolution is that of the shown rows.
TEST_F(TiffFileTest, WidePagesAreScaledToTheStoreWidthWithTheirAspect) {
  Page wide{4096, 64, Bytes(512 * 64, 0)};
  wide.SetBlack(1, 1);      // shown at (0, 0)
  wide.SetBlack(4094, 62);  // shown at (2047, 31)
  wide.SetBlack(1000, 33);  // shown at (500, 16)
  Layout layout;
  layout.yResolution = 400;
  ASSERT_EQ(ReadPage(WriteTiff(directory_, {wide}, layout), 0), 0);
  const FaxFile& fax = CurrentFaxFile();
  EXPECT_EQ(fax.width, 2048);
  EXPECT_EQ(fax.decodedLines, 32);
  EXPECT_EQ(fax.resolution, 1);  // 400 dpi rows shown at 200
  Page shown{2048, 32, Bytes(256 * 32, 0)};
  shown.SetBlack(0, 0);
  shown.SetBlack(2047, 31);
  shown.SetBlack(500, 16);
  for (int y = 0; y < 32; ++y) ASSERT_TRUE(StoreLineIs(y, shown, static_cast<uint32_t>(y)));

  // A factor that is no whole number, a width that is no whole byte and rows
  // of every density: each shown pixel is black exactly when a pixel it
  // covers is.
  {
    Page odd{5003, 16, Bytes((5003 + 7) / 8 * 16, 0)};
    uint32_t state = 12345;
    for (uint32_t y = 0; y < odd.height; ++y) {
      const uint32_t density = y % 4 == 3 ? 100 : y * 6;  // percent; a row all black
      for (uint32_t x = 0; x < odd.width; ++x) {
        state = state * 1103515245 + 12345;
        if ((state >> 16) % 100 < density) odd.SetBlack(x, y);
      }
    }
    ASSERT_EQ(ReadPage(WriteTiff(directory_, {odd}, layout), 0), 0);
    EXPECT_EQ(CurrentFaxFile().width, 2048);
    const uint32_t lines = static_cast<uint32_t>(uint64_t{odd.height} * 2048 / odd.width) + 1;
    Page expected{2048, lines, Bytes(256 * lines, 0)};
    for (uint32_t y = 0; y < odd.height; ++y) {
      for (uint32_t x = 0; x < 2048; ++x) {
        const uint32_t first = static_cast<uint32_t>(uint64_t{odd.width} * x / 2048);
        const uint32_t end = static_cast<uint32_t>(uint64_t{odd.width} * (x + 1) / 2048);
        for (uint32_t s = first; s < end; ++s) {
          if (odd.Black(s, y)) {
            expected.SetBlack(x, static_cast<uint32_t>(uint64_t{y} * 2048 / odd.width));
            break;
          }
        }
      }
    }
    for (uint32_t y = 0; y < lines; ++y) {
      ASSERT_TRUE(StoreLineIs(static_cast<int>(y), expected, y)) << "line " << y;
    }
  }

  // 300 dpi scaled by 2048/2480 gives 248 dpi rows, 3508 rows become 2896.
  const Page a4 = PatternPage(2480, 3508);
  layout.yResolution = 300;
  ASSERT_EQ(ReadPage(WriteTiff(directory_, {a4}, layout), 0), 0);
  EXPECT_EQ(fax.width, 2048);
  EXPECT_EQ(fax.decodedLines, 2897);
  EXPECT_EQ(fax.resolution, 1);
  // Scaled at 150 dpi down to 124: normal, and held to the normal line limit.
  layout.yResolution = 150;
  ASSERT_EQ(ReadPage(WriteTiff(directory_, {a4}, layout), 0), 0);
  EXPECT_EQ(fax.resolution, 0);
  EXPECT_EQ(fax.decodedLines, store::kMaxNormalLines);
}

TEST_F(TiffFileTest, PagesAreDirectoriesAndTheLastIsKnownAtOnce) {
  const std::vector<Page> pages = {PatternPage(1728, 20), PatternPage(2048, 30),
                                   PatternPage(64, 5)};
  const Bytes bytes = WriteTiff(directory_, pages, Layout{});
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(ReadPage(bytes, n), 0);
    EXPECT_EQ(CurrentFaxFile().lastPage, 2);
    EXPECT_EQ(CurrentFaxFile().decodedLines, static_cast<int>(pages[n].height));
    EXPECT_TRUE(StoreLineIs(3, pages[n], 3));
  }
  EXPECT_EQ(ReadPage(bytes, 3), -2);
  // The views turn 99 pages at most.
  const Bytes many = WriteTiff(directory_, std::vector<Page>(120, PatternPage(8, 1)), Layout{});
  ASSERT_EQ(ReadPage(many, 98), 0);
  EXPECT_EQ(CurrentFaxFile().lastPage, 98);
}

// A strip cut short and a strip of garbage: the rows libtiff cannot decode
// are erroneous lines; the 300th stops the page when the limit stops pages.
TEST_F(TiffFileTest, DamagedStripsGiveErroneousLinesNeverACrash) {
  const Page page = PatternPage(1728, 400);
  Layout layout;
  layout.compression = COMPRESSION_CCITTFAX3;
  const Bytes good = WriteTiff(directory_, {page}, layout);
  // The strip follows the 8-byte header; cut the file a tenth of the way in.
  Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 10));
  // libtiff then finds no directory: the file is no TIFF it can read.
  EXPECT_EQ(ReadPage(cut, 0), kFormatError);

  // The same directory over a strip whose middle is garbage.
  Bytes damaged = good;
  for (size_t i = good.size() / 4; i < good.size() / 2; ++i)
    damaged[i] = static_cast<uint8_t>(i * 37);
  ASSERT_EQ(ReadPage(damaged, 0, 0), 0);
  const FaxFile& fax = CurrentFaxFile();
  EXPECT_GT(fax.errorLines, 0);
  EXPECT_EQ(fax.decodedLines, 400);
  EXPECT_TRUE(StoreLineIs(0, page, 0));
  // All of it garbage: the limit stops the page at the 300th.
  Bytes zeros = good;
  for (size_t i = 8; i < good.size() * 9 / 10; ++i) zeros[i] = 0x00;
  ASSERT_EQ(ReadPage(zeros, 0, 300), 0);
  EXPECT_EQ(fax.errorLines, 300);
  EXPECT_LT(fax.decodedLines, 400);
}

TEST_F(TiffFileTest, WhatIsNoBilevelTiffIsRefused) {
  Layout grey;
  grey.bitsPerSample = 8;
  grey.compression = COMPRESSION_NONE;
  grey.photometric = PHOTOMETRIC_MINISBLACK;
  EXPECT_EQ(ReadPage(WriteTiff(directory_, {PatternPage(64, 8)}, grey), 0), kUnsupportedVariant);
  const Bytes notTiff = {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F};
  EXPECT_EQ(ReadPage(notTiff, 0), kFormatError);
  EXPECT_EQ(ReadPage({'M', 'M', 0, 42}, 0), kFormatError);
  EXPECT_EQ(ReadPage({'S', 'F'}, 0), kFormatError);
  EXPECT_TRUE(HasTiffSignature(reinterpret_cast<const uint8_t*>("MM\0*"), 4));
  EXPECT_TRUE(HasTiffSignature(reinterpret_cast<const uint8_t*>("II*\0"), 4));
  EXPECT_FALSE(HasTiffSignature(reinterpret_cast<const uint8_t*>("II*\0"), 3));
}

TEST_F(TiffFileTest, ContainersAreFoundByTheirSignatures) {
  struct Case {
    std::string bytes;
    std::optional<FaxFormat> format;
  };
  const Case cases[] = {
      {"SF" + std::string(14, '\0'), FaxFormat::Starfax},
      {"SF" + std::string(13, '\0'), std::nullopt},  // shorter than its header
      {"FFF001", FaxFormat::Fff},
      {"FB\n", FaxFormat::LetsBeatFax},
      {"FB\r", std::nullopt},
      {std::string("II*\0", 4), FaxFormat::Tiff},
      {std::string("MM\0*", 4), FaxFormat::Tiff},
      {std::string(20, '\0'), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
    EXPECT_EQ(ContainerOfSignature(bytes, c.bytes.size()), c.format);
    bool opened = false;
    const std::string name = directory_.Write("x.fax", Bytes(c.bytes.begin(), c.bytes.end()));
    EXPECT_EQ(DetectContainer(name, opened), c.format);
    EXPECT_TRUE(opened);
  }
  bool opened = true;
  EXPECT_EQ(DetectContainer(directory_.path() + "/none.fax", opened), std::nullopt);
  EXPECT_FALSE(opened);
}

}  // namespace
}  // namespace qob::container
