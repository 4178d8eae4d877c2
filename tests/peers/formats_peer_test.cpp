// The file formats against peers nobody here wrote: TIFF files from libtiff's
// tiffcp, ghostscript's TIFF devices and our own /TIF output read back to
// exactly the rows libtiff reads from them; raw T.4 data from netpbm and
// ghostscript, bare and in every container, found by content and decoded to
// the peers' images; PDFs whose pages poppler finds to be CCITT images of
// the page rows.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <string>
#include <vector>

#include "peers/peer_tools.h"
#include "t4enc/pages.h"
#include "t4enc/t4enc.h"

namespace qob::peers {
namespace {

// Runs a command in the scratch directory; its exit status.
int RunIn(const std::string& command) {
  return t4enc::RunCommand("cd " + t4enc::ScratchDirectory() + " && " + command).status;
}

// qobconv on a file of the scratch directory (names without directories):
// the pages it writes as PBM, none when it fails.
std::vector<Bitmap> QobconvPages(const std::string& file, const std::string& options = "") {
  static int serial = 0;
  const std::string prefix = "q" + std::to_string(serial++);
  const std::string command = std::string(QOB_BUILD_DIR) + "/qobconv " + file + " " + options +
                              " /OUT:" + prefix + " > /dev/null";
  EXPECT_EQ(RunIn(command), 0) << command;
  std::vector<Bitmap> pages;
  for (int n = 1;; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "%s-%03d.pbm", prefix.c_str(), n);
    const std::string path = ScratchPath(name);
    Bitmap page = t4enc::ReadPbmFile(path);
    if (page.width == 0) break;
    std::remove(path.c_str());
    pages.push_back(page);
  }
  return pages;
}

// Every directory of a TIFF as libtiff reads it (1 = black), with each row
// twice for a page below 150 dpi, as the viewer shows normal pages.
std::vector<Bitmap> LibtiffPages(const std::string& file, bool doubleNormal = true) {
  std::vector<Bitmap> pages;
  TIFF* tiff = TIFFOpen(ScratchPath(file).c_str(), "r");
  EXPECT_NE(tiff, nullptr) << file;
  if (tiff == nullptr) return pages;
  do {
    uint32_t width = 0, height = 0;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    float yResolution = 196;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &yResolution);
    const int repeat = doubleNormal && yResolution < 150 ? 2 : 1;
    Bitmap page(int(width), int(height) * repeat);
    std::vector<uint8_t> row(size_t(TIFFScanlineSize(tiff)));
    for (uint32_t y = 0; y < height; ++y) {
      EXPECT_EQ(TIFFReadScanline(tiff, row.data(), y, 0), 1) << file << " row " << y;
      for (int i = 0; i < page.RowBytes(); ++i) {
        const uint8_t black = photometric == PHOTOMETRIC_MINISBLACK ? uint8_t(~row[i]) : row[i];
        for (int r = 0; r < repeat; ++r) page.Row(int(y) * repeat + r)[i] = black;
      }
    }
    pages.push_back(page);
  } while (TIFFReadDirectory(tiff));
  TIFFClose(tiff);
  return pages;
}

// Two A4 pages of lines, a circle and blocks, with no font needed.
const char* const kShapes = R"(%!PS
/page { /n exch def 4 setlinewidth
  0 1 20 { /i exch def newpath 40 i 30 mul add 60 moveto 300 i n mul 7 mul add 700 lineto stroke } for
  newpath 400 400 120 0 360 arc stroke
  100 n 40 mul add 500 150 60 rectfill
  2 setlinewidth 0 1 30 { /i exch def newpath 50 600 i 5 mul add moveto 550 620 i 4 mul add lineto stroke } for
  showpage } def
1 page 2 page
)";

// ghostscript renders the shapes with one of its devices at a resolution.
void Ghostscript(const std::string& device, const std::string& resolution,
                 const std::string& output, int pages = 2) {
  t4enc::WriteFile(ScratchPath("shapes.ps"), AsBytes(kShapes));
  const std::string command = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=" + device + " -r" +
                              resolution + " -sPAPERSIZE=a4 -dFIXEDMEDIA -sOutputFile=" + output +
                              (pages == 1 ? " -dLastPage=1 -g1728x2292" : "") + " shapes.ps";
  ASSERT_EQ(RunIn(command), 0) << command;
}

void ExpectSamePages(const std::vector<Bitmap>& actual, const std::vector<Bitmap>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t n = 0; n < actual.size(); ++n) {
    EXPECT_TRUE(SameImage(actual[n], expected[n])) << "page " << n + 1;
  }
}

TEST(FormatsPeerTest, TiffFilesOfEveryPeerReadBackToLibtiffsRows) {
  QOB_REQUIRE_TOOLS("tiffcp", "pamtotiff", "gs", "pbmtext", "pbmpscale");
  const Bitmap letter = t4enc::DrawLetterPage(1728, 2200, 0);
  // A normal page holds 1436 lines at most.
  const Bitmap half = t4enc::DrawLetterPage(1728, 1100, 1);
  ASSERT_GT(letter.width, 0);
  t4enc::WritePbmFile(ScratchPath("letter.pbm"), letter);
  t4enc::WritePbmFile(ScratchPath("half.pbm"), half);
  ASSERT_EQ(RunIn("pamtotiff -miniswhite -xresolution 204 -yresolution 196 letter.pbm > "
                  "letter.tif && pamtotiff -miniswhite -xresolution 204 -yresolution 98 "
                  "half.pbm > normal.tif"),
            0);
  std::vector<std::string> files;
  for (const char* coding : {"g3:1d", "g3:2d", "g4", "g3:1d:fill", "g3:2d:fill"}) {
    for (const char* order : {"msb2lsb", "lsb2msb"}) {
      const std::string name = std::string("tiffcp-") + coding + "-" + order + ".tif";
      ASSERT_EQ(
          RunIn(std::string("tiffcp -c ") + coding + " -f " + order + " letter.tif '" + name + "'"),
          0);
      files.push_back(name);
    }
  }
  ASSERT_EQ(RunIn("tiffcp -c g4 normal.tif tiffcp-normal.tif"), 0);
  files.push_back("tiffcp-normal.tif");
  for (const char* device : {"tiffg3", "tiffg32d", "tiffg4", "tiffcrle", "tiffpack"}) {
    Ghostscript(device, "204x196", std::string("gs-") + device + ".tif");
    files.push_back(std::string("gs-") + device + ".tif");
  }
  Ghostscript("tiffg4", "204x98", "gs-normal.tif");
  files.push_back("gs-normal.tif");
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    ExpectSamePages(QobconvPages(file), LibtiffPages(file));
  }

  // Our own TIFF output, of a fine and of a normal page: the TIFF holds the
  // coded lines, and reading it back shows the page again.
  t4enc::WriteFile(ScratchPath("fine.fax"),
                   t4enc::WriteStarfax({Pbmtog3(letter, BitOrder::LsbFirst, false)}, true, false));
  t4enc::WriteFile(ScratchPath("coarse.fax"),
                   t4enc::WriteStarfax({Pbmtog3(half, BitOrder::LsbFirst, false)}, false, false));
  for (const char* name : {"fine", "coarse"}) {
    SCOPED_TRACE(name);
    const std::vector<Bitmap> shown = QobconvPages(std::string(name) + ".fax");
    ASSERT_EQ(RunIn(std::string(QOB_BUILD_DIR) + "/qobconv " + name + ".fax /TIF /OUT:" + name +
                    " > /dev/null"),
              0);
    ExpectSamePages(LibtiffPages(std::string(name) + ".tif"), shown);
    ExpectSamePages(QobconvPages(std::string(name) + ".tif"), shown);
    EXPECT_EQ(LibtiffPages(std::string(name) + ".tif", false)[0].height,
              name[0] == 'f' ? 2200 : 1100);
  }
}

// Raw data as netpbm and ghostscript write it, found by content: bare (the
// bit order, coding, width and resolution found from the lines) and in every
// container (the format from its signature).
TEST(FormatsPeerTest, RawDataOfPeersIsFoundAndDecodedInEveryContainer) {
  QOB_REQUIRE_TOOLS("pbmtog3", "gs", "pbmtext", "pbmpscale");
  const Bitmap letter = t4enc::DrawLetterPage(1728, 2200, 1);
  const Bitmap b4 = t4enc::DrawLetterPage(2048, 2400, 2);
  const Bitmap half = t4enc::DrawLetterPage(1728, 1100, 3);
  ASSERT_GT(letter.width, 0);
  Bitmap doubled(1728, 2200);
  for (int y = 0; y < 2200; ++y) {
    std::copy(half.Row(y / 2), half.Row(y / 2) + half.RowBytes(), doubled.Row(y));
  }
  struct Case {
    const char* name;
    Bytes data;
    Bitmap shown;
  };
  const Case cases[] = {
      {"pbmtog3.g3", Pbmtog3(letter, BitOrder::MsbFirst, false), letter},
      {"pbmtog3-reversebits.g3", Pbmtog3(letter, BitOrder::LsbFirst, false), letter},
      {"pbmtog3-align8.g3", Pbmtog3(letter, BitOrder::MsbFirst, true), letter},
      {"pbmtog3-b4.g3", Pbmtog3(b4, BitOrder::MsbFirst, false), b4},
      {"pbmtog3-normal.g3", Pbmtog3(half, BitOrder::MsbFirst, false), doubled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t4enc::WriteFile(ScratchPath(c.name), c.data);
    ExpectSamePages(QobconvPages(c.name), {c.shown});
  }
  // ghostscript's raw G3 devices, MH and MR, against its own rendering of
  // the same page, all 1728 pixels wide. It ends the data without a
  // return-to-control: when its last line is not followed by an EOL, it runs
  // off the data and is dropped, as the decoder drops such a line.
  Ghostscript("pbmraw", "204x196", "gs.pbm", 1);
  const Bitmap rendered = t4enc::ReadPbmFile(ScratchPath("gs.pbm"));
  ASSERT_EQ(rendered.width, 1728);
  for (const char* device : {"faxg3", "faxg32d"}) {
    SCOPED_TRACE(device);
    Ghostscript(device, "204x196", std::string(device) + ".g3", 1);
    const std::vector<Bitmap> pages = QobconvPages(std::string(device) + ".g3");
    ASSERT_EQ(pages.size(), 1u);
    Bitmap expected = rendered;
    if (pages[0].height == rendered.height - 1) {
      expected.height -= 1;
      expected.bits.resize(size_t(expected.RowBytes()) * size_t(expected.height));
    }
    EXPECT_TRUE(SameImage(pages[0], expected));
  }
  // The containers, found by their signatures whatever the name says.
  const Bytes msb = Pbmtog3(letter, BitOrder::MsbFirst, false);
  const Bytes lsb = Pbmtog3(letter, BitOrder::LsbFirst, false);
  t4enc::WriteFile(ScratchPath("starfax.g3"), t4enc::WriteStarfax({lsb}, true, false));
  t4enc::WriteFile(ScratchPath("fff.tif"),
                   t4enc::WriteFff({{msb, true, 1728, Coding::MH, BitOrder::MsbFirst}}));
  t4enc::WriteFile(ScratchPath("btf.fax"),
                   t4enc::WriteBtf({{msb, true, 1728, Coding::MH, BitOrder::MsbFirst}}));
  for (const char* name : {"starfax.g3", "fff.tif", "btf.fax"}) {
    SCOPED_TRACE(name);
    ExpectSamePages(QobconvPages(name), {letter});
  }
}

TEST(FormatsPeerTest, PdfPagesAreCcittImagesOfThePageRowsAsPopplerReadsThem) {
  QOB_REQUIRE_TOOLS("gs", "pdfinfo", "pdfimages");
  Ghostscript("tiffg4", "204x196", "fine.tif");
  Ghostscript("tiffg4", "204x98", "normal.tif");
  ASSERT_EQ(RunIn("tiffcp fine.tif normal.tif mixed.tif"), 0);
  ASSERT_EQ(RunIn(std::string(QOB_BUILD_DIR) + "/qobconv mixed.tif /PDF /OUT:mixed > /dev/null"),
            0);
  const t4enc::CommandResult info =
      t4enc::RunCommand("pdfinfo -f 1 -l 4 " + ScratchPath("mixed.pdf"));
  EXPECT_NE(info.output.find("Pages:           4"), std::string::npos) << info.output;
  // Each page the image at 204 dots per inch across and 196 or 98 down: A4.
  EXPECT_NE(info.output.find("Page    1 size:  609.882 x 841.959 pts"), std::string::npos)
      << info.output;
  EXPECT_NE(info.output.find("Page    3 size:  609.882 x 841.959 pts"), std::string::npos)
      << info.output;
  const t4enc::CommandResult list =
      t4enc::RunCommand("pdfimages -list " + ScratchPath("mixed.pdf"));
  int ccitt = 0;
  for (size_t at = list.output.find("ccitt"); at != std::string::npos;
       at = list.output.find("ccitt", at + 1)) {
    ++ccitt;
  }
  EXPECT_EQ(ccitt, 4) << list.output;
  EXPECT_NE(list.output.find("1728  2292  gray    1   1  ccitt  no"), std::string::npos)
      << list.output;
  EXPECT_NE(list.output.find("1728  1146  gray    1   1  ccitt  no"), std::string::npos)
      << list.output;
  // poppler decodes the images to exactly the coded rows libtiff reads.
  ASSERT_EQ(RunIn("pdfimages mixed.pdf img"), 0);
  const std::vector<Bitmap> rows = LibtiffPages("mixed.tif", false);
  ASSERT_EQ(rows.size(), 4u);
  for (int n = 0; n < 4; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "img-%03d.pbm", n);
    EXPECT_TRUE(SameImage(t4enc::ReadPbmFile(ScratchPath(name)), rows[size_t(n)])) << name;
  }
}

}  // namespace
}  // namespace qob::peers
