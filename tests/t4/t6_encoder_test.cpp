// The T.6 encoder against libtiff: its strips, put into TIFF files as they
// are, decode to exactly the rows coded, and match libtiff's own Group 4
// encoder byte for byte; libtiff's tools and netpbm read the files cleanly.
#include "t4/t6_encoder.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "t4enc/pages.h"
#include "t4enc/t4enc.h"

namespace qob::t4 {
namespace {

namespace fs = std::filesystem;
using t4enc::Bitmap;

std::vector<uint8_t> Encode(const Bitmap& page) {
  std::vector<uint8_t> out;
  EncodeT6Page(page.bits.data(), static_cast<size_t>(page.RowBytes()), page.width, page.height,
               out);
  return out;
}

// The tags a Group 4 page needs, the same for our strip and libtiff's.
void SetGroup4Tags(TIFF* tiff, const Bitmap& page) {
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(page.width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(page.height));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tiff, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(page.height));
  TIFFSetField(tiff, TIFFTAG_GROUP4OPTIONS, 0);
}

class T6EncoderTest : public testing::Test {
 protected:
  void SetUp() override {
    directory_ =
        fs::temp_directory_path() / ("qob_t6_encoder_" + std::to_string(::getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }
  std::string Path(const std::string& name) const { return (directory_ / name).string(); }

  // Writes the page's strip, coded by us, into a one-page TIFF.
  bool WriteOurTiff(const std::string& path, const Bitmap& page) {
    std::vector<uint8_t> strip = Encode(page);
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) return false;
    SetGroup4Tags(tiff, page);
    const bool written =
        TIFFWriteRawStrip(tiff, 0, strip.data(), static_cast<tmsize_t>(strip.size())) ==
        static_cast<tmsize_t>(strip.size());
    TIFFClose(tiff);
    return written;
  }

  // libtiff's Group 4 strip of the same page, coded by libtiff.
  std::vector<uint8_t> LibtiffStrip(const Bitmap& page) {
    const std::string path = Path("libtiff.tif");
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) return {};
    SetGroup4Tags(tiff, page);
    std::vector<uint8_t> row(static_cast<size_t>(page.RowBytes()));
    for (int y = 0; y < page.height; ++y) {
      std::memcpy(row.data(), page.Row(y), row.size());
      TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0);
    }
    TIFFClose(tiff);
    tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr) return {};
    std::vector<uint8_t> strip(static_cast<size_t>(TIFFRawStripSize(tiff, 0)));
    TIFFReadRawStrip(tiff, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
    TIFFClose(tiff);
    return strip;
  }

  // Decodes the file's page with libtiff twice, by scanlines and as the whole
  // strip, and compares both with the page's rows.
  void ExpectLibtiffDecodesThePage(const std::string& path, const Bitmap& page) {
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    const size_t rowBytes = static_cast<size_t>(page.RowBytes());
    ASSERT_EQ(static_cast<size_t>(TIFFScanlineSize(tiff)), rowBytes);
    std::vector<uint8_t> row(rowBytes);
    for (int y = 0; y < page.height; ++y) {
      ASSERT_EQ(TIFFReadScanline(tiff, row.data(), static_cast<uint32_t>(y), 0), 1) << "row " << y;
      ASSERT_EQ(0, std::memcmp(row.data(), page.Row(y), rowBytes)) << "row " << y;
    }
    TIFFClose(tiff);
    tiff = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    std::vector<uint8_t> strip(rowBytes * static_cast<size_t>(page.height));
    EXPECT_EQ(TIFFReadEncodedStrip(tiff, 0, strip.data(), static_cast<tmsize_t>(strip.size())),
              static_cast<tmsize_t>(strip.size()));
    EXPECT_TRUE(strip == page.bits);
    TIFFClose(tiff);
  }

  // The full check of one page: libtiff decodes our strip to the rows, and
  // libtiff's encoder makes the same bytes.
  void ExpectSoundCoding(const Bitmap& page) {
    const std::string path = Path("ours.tif");
    ASSERT_TRUE(WriteOurTiff(path, page));
    ExpectLibtiffDecodesThePage(path, page);
    EXPECT_TRUE(Encode(page) == LibtiffStrip(page));
  }

  fs::path directory_;
};

Bitmap Filled(int width, int height, bool black) {
  Bitmap page(width, height);
  page.FillRect(0, 0, width, height, black);
  return page;
}

// Pixels alternating along the row, shifted by one from row to row when
// checkered: a change at every pixel, vertical offsets of one each way.
Bitmap Alternating(int width, int height, bool checkered) {
  Bitmap page(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) page.Set(x, y, (x + (checkered ? y : 0)) % 2 == 1);
  }
  return page;
}

// Black at the ends of the rows: the first pixel, the last, both, a run up
// to the last and a white pixel last after black, each on its own row.
Bitmap RowEnds(int width) {
  Bitmap page(width, 6);
  page.Set(0, 0, true);
  page.Set(width - 1, 1, true);
  page.Set(0, 2, true);
  page.Set(width - 1, 2, true);
  page.FillRect(width / 3, 3, width - width / 3, 1, true);
  page.FillRect(0, 4, width - 1, 1, true);
  page.FillRect(0, 5, width, 1, true);
  return page;
}

// Independent random pixels, some rows repeating the row before.
Bitmap RandomPixels(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  Bitmap page(width, height);
  for (int y = 0; y < height; ++y) {
    if (y > 0 && random() % 5 == 0) {
      std::memcpy(page.Row(y), page.Row(y - 1), static_cast<size_t>(page.RowBytes()));
      continue;
    }
    for (int x = 0; x < width; ++x) page.Set(x, y, random() % 2 == 1);
  }
  return page;
}

// Runs of random length, from one pixel to more than a row, each row a
// variation of the one before so that every mode appears: the edges moved by
// up to five pixels, runs split and joined.
Bitmap RandomRuns(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  Bitmap page(width, height);
  for (int y = 0; y < height; ++y) {
    if (y == 0 || random() % 8 == 0) {
      bool black = random() % 2 == 1;
      for (int x = 0; x < width; black = !black) {
        const int limit = random() % 4 == 0 ? 3000 : 40;
        const int run = 1 + static_cast<int>(random() % static_cast<unsigned>(limit));
        page.FillRect(x, y, std::min(run, width - x), 1, black);
        x += run;
      }
      continue;
    }
    for (int x = 0; x < width; ++x) {
      const int shift = static_cast<int>(random() % 11) - 5;
      const int source = std::clamp(x + (random() % 16 == 0 ? shift : 0), 0, width - 1);
      page.Set(x, y, page.Black(source, y - 1));
    }
  }
  return page;
}

// Runs of three pixels, every second row with its last pixel turned: a row
// alike the one above in hundreds of changing elements one after the other
// (V0s far more than a word of code bits), up to a change near its end or to
// the end itself.
Bitmap AlikeButForTheEnd(int width, int height) {
  Bitmap page(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) page.Set(x, y, x / 3 % 2 == 1);
    if (y % 2 == 1) page.Set(width - 1, y, !page.Black(width - 1, y));
  }
  return page;
}

struct PageCase {
  const char* name;
  Bitmap page;
};

TEST_F(T6EncoderTest, LibtiffDecodesEveryPatternToItsRowsAndCodesItTheSame) {
  std::vector<PageCase> cases;
  for (int width : {1, 7, 8, 13, 31, 32, 33, 63, 64, 65, 1728, 2048, 2561, 2623, 2624, 5301}) {
    cases.push_back({"white", Filled(width, 3, false)});
    cases.push_back({"black", Filled(width, 3, true)});
    if (width >= 2) cases.push_back({"row ends", RowEnds(width)});
  }
  for (int width : {1728, 2048, 1999, 37}) {
    cases.push_back({"alternating", Alternating(width, 4, false)});
    cases.push_back({"checkered", Alternating(width, 4, true)});
    cases.push_back({"random pixels", RandomPixels(width, 50, static_cast<unsigned>(width))});
    cases.push_back({"random runs", RandomRuns(width, 300, static_cast<unsigned>(width) + 1)});
    cases.push_back({"alike but for the end", AlikeButForTheEnd(width, 5)});
  }
  cases.push_back({"one row", RandomRuns(1728, 1, 7)});
  cases.push_back({"many rows", RandomRuns(1728, 3000, 8)});
  cases.push_back({"runs above 2560 in a wide row", RandomRuns(9000, 40, 9)});
  for (const PageCase& test : cases) {
    SCOPED_TRACE(std::string(test.name) + ", width " + std::to_string(test.page.width));
    ExpectSoundCoding(test.page);
    if (HasFatalFailure()) return;
  }
}

TEST_F(T6EncoderTest, LibtiffDecodesPagesOfTextToTheirRows) {
  const PageCase cases[] = {
      {"letter A4", t4enc::DrawLetterPage(1728, 2200, 0)},
      {"dense A4", t4enc::DrawDenseTextPage(1728, 2200)},
      {"letter B4", t4enc::DrawLetterPage(2048, 2600, 1)},
  };
  for (const PageCase& test : cases) {
    SCOPED_TRACE(test.name);
    ASSERT_GT(test.page.width, 0) << "the pages need netpbm (pbmtext, pbmpscale)";
    ExpectSoundCoding(test.page);
  }
}

TEST_F(T6EncoderTest, LibtiffToolsAndNetpbmReadTheFileCleanly) {
  const Bitmap page = t4enc::DrawLetterPage(1728, 1100, 2);
  ASSERT_GT(page.width, 0);
  const std::string path = Path("ours.tif");
  ASSERT_TRUE(WriteOurTiff(path, page));
  // tiffinfo -D decodes every strip and reports any fault of the coding on
  // standard error.
  t4enc::CommandResult info = t4enc::RunCommand("tiffinfo -D " + path + " 2>&1 >/dev/null");
  EXPECT_EQ(info.status, 0);
  EXPECT_EQ(info.output, "");
  // tiffcp decodes and writes the rows uncompressed; tifftopnm turns them into
  // the PBM of the page.
  const std::string copy = Path("copy.tif");
  ASSERT_EQ(t4enc::RunCommand("tiffcp -c none " + path + " " + copy).status, 0);
  t4enc::CommandResult pbm = t4enc::RunCommand("tifftopnm " + copy + " 2>/dev/null");
  ASSERT_EQ(pbm.status, 0);
  EXPECT_TRUE(t4enc::ParsePbm(pbm.output) == page);
}

// Eight white pixels, then a row with the right half black. Row 1: V0 (the
// row is as the white row above). Row 2: a0 imaginary, b1 = 8 (none above),
// a1 = 4: horizontal, white 4 (1011), black 4 (011), which ends the row.
// EOFB and zero fill: 1 001 1011 011 000000000001 000000000001 00000.
TEST_F(T6EncoderTest, CodesReadableByEye) {
  Bitmap page(8, 2);
  page.FillRect(4, 1, 4, 1, true);
  const std::vector<uint8_t> expected = {0x9B, 0x60, 0x02, 0x00, 0x20};
  EXPECT_EQ(Encode(page), expected);
  const std::vector<uint8_t> emptyPage = {0x00, 0x10, 0x01};
  EXPECT_EQ(Encode(Bitmap(8, 0)), emptyPage);
}

TEST_F(T6EncoderTest, BitsPastTheWidthDoNotCount) {
  Bitmap page = RandomRuns(1723, 40, 3);
  const std::vector<uint8_t> clean = Encode(page);
  for (int y = 0; y < page.height; ++y) page.Row(y)[page.RowBytes() - 1] |= 0x1F;
  EXPECT_EQ(Encode(page), clean);
}

TEST_F(T6EncoderTest, PagesAppendToTheBuffer) {
  const Bitmap first = RandomRuns(1728, 30, 4);
  const Bitmap second = RandomRuns(2048, 30, 5);
  std::vector<uint8_t> out = {0xAA};
  EncodeT6Page(first.bits.data(), static_cast<size_t>(first.RowBytes()), first.width, first.height,
               out);
  EncodeT6Page(second.bits.data(), static_cast<size_t>(second.RowBytes()), second.width,
               second.height, out);
  std::vector<uint8_t> expected = {0xAA};
  for (const Bitmap* page : {&first, &second}) {
    const std::vector<uint8_t> alone = Encode(*page);
    expected.insert(expected.end(), alone.begin(), alone.end());
  }
  EXPECT_EQ(out, expected);
}

// A row stride wider than the row, as the page store's rows are: only the
// row's own bytes are read.
TEST_F(T6EncoderTest, RowsMayStandFurtherApartThanTheirBytes) {
  const Bitmap page = RandomRuns(200, 20, 6);
  const size_t stride = 64;
  std::vector<uint8_t> spaced(stride * 20, 0xFF);
  for (int y = 0; y < 20; ++y) {
    std::memcpy(spaced.data() + stride * static_cast<size_t>(y), page.Row(y),
                static_cast<size_t>(page.RowBytes()));
  }
  std::vector<uint8_t> out;
  EncodeT6Page(spaced.data(), stride, page.width, page.height, out);
  EXPECT_EQ(out, Encode(page));
}

}  // namespace
}  // namespace qob::t4
