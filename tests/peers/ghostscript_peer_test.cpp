// Pages that Ghostscript renders from PostScript and codes with its fax
// devices (faxg3, faxg32d) and its CCITTFaxEncode filter, in every shape the
// filter's parameters give: the peers decode each stream to the rendered
// rows, and so do we, in every container, several pages a file.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "peers/peer_tools.h"
#include "peers/viewer_pages.h"

namespace qob::peers {
namespace {

using container::FaxFormat;

// A business page in PostScript's own fonts: headings, small print in three
// faces, a ruled table, a circle and a grey box that the renderer halftones
// (dense changes from row to row). `seed` varies the text. Coordinates fit
// the 610 x 800 points of a fax page at 204 pixels an inch.
std::string BusinessPage(int seed) {
  std::string s = std::to_string(seed);
  return "%!PS\n"
         "/Helvetica-Bold findfont 26 scalefont setfont 40 760 moveto (INVOICE No. " +
         s +
         ") show\n"
         "/Times-Roman findfont 12 scalefont setfont 40 735 moveto "
         "(Please find the figures for the quarter below; all amounts in yen.) show\n"
         "/Courier findfont 8 scalefont setfont\n"
         "0 1 44 { /i exch def 40 700 i 11 mul sub moveto (Item ) show i " +
         s +
         " add 10 string cvs show ( ....... 1,284 yen   returns 37   net 1,247) show } for\n"
         "1.5 setlinewidth 36 712 moveto 560 712 lineto stroke 36 205 moveto 560 205 lineto "
         "stroke\n"
         "380 712 moveto 380 205 lineto stroke\n"
         "newpath 470 120 " +
         std::to_string(40 + seed * 7) +
         " 0 360 arc stroke\n"
         "0.6 setgray 60 60 200 90 rectfill 0 setgray\n"
         "/Times-Italic findfont 30 scalefont setfont 80 150 moveto (Yours faithfully) show\n"
         "showpage\n";
}

long BlackPixels(const Bitmap& image) {
  long count = 0;
  for (uint8_t byte : image.bits) count += std::popcount(byte);
  return count;
}

struct PageSize {
  const char* name;
  int width;
  int rows;
  bool fine;
};
constexpr PageSize kA4Fine{"A4 fine", 1728, 2200, true};
constexpr PageSize kA4Normal{"A4 normal", 1728, 1100, false};
constexpr PageSize kB4Fine{"B4 fine", 2048, 2200, true};

// One coded page and its rendered rows.
struct GhostscriptPage {
  Bitmap image;
  Bytes stream;
  PageSize size;
  Coding coding;
  BitOrder order;
};

// The peers decode the page's stream to its rows. Without a return-to-control
// g3topbm reports the end of the data after the last row; fax2tiff takes the
// return-to-control's EOLs for blank rows.
void ExpectPeersDecode(const GhostscriptPage& page, bool rtc, bool aligned) {
  if (page.coding == Coding::MH) {
    EXPECT_TRUE(SameImage(
        G3ToPbm(page.stream, page.order, rtc ? G3Problems::Stop : G3Problems::Report), page.image))
        << "g3topbm";
  }
  EXPECT_TRUE(SameImage(Fax2Tiff(page.stream, page.coding, page.order, page.size.width, aligned),
                        page.image, rtc ? kRtcBlankRows : 0))
      << "fax2tiff";
}

// Writes the pages into a file of the format, produces every page as the
// viewer does and compares each with its rows.
void ExpectPagesDecode(FaxFormat format, const std::vector<const GhostscriptPage*>& pages) {
  std::vector<Bytes> streams;
  std::vector<t4enc::CodedPage> coded;
  for (const GhostscriptPage* page : pages) {
    streams.push_back(page->stream);
    coded.push_back({page->stream, page->size.fine, page->size.width, page->coding, page->order});
  }
  const GhostscriptPage& first = *pages[0];
  Bytes file;
  switch (format) {
    case FaxFormat::Starfax:
      file = t4enc::WriteStarfax(streams, first.size.fine, first.size.width == 2048);
      break;
    case FaxFormat::Fff:
      file = t4enc::WriteFff(coded);
      break;
    case FaxFormat::LetsBeatFax:
      file = t4enc::WriteBtf(coded);
      break;
    default:
      file = t4enc::WriteRawCoded(streams, 0);
      break;
  }
  std::string path = ScratchPath("ghostscript.fax");
  ASSERT_TRUE(t4enc::WriteFile(path, file));
  ProducedFile produced =
      ProducePages(path, {format, first.size.width, first.size.fine, first.coding, first.order});
  ASSERT_EQ(produced.identifyResult, 0);
  ASSERT_EQ(produced.pages.size(), pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "page " << i << ", " << pages[i]->size.name);
    const ProducedPage& page = produced.pages[i];
    ASSERT_EQ(page.result, 0);
    EXPECT_EQ(page.width, pages[i]->size.width);
    EXPECT_EQ(page.decodedLines, pages[i]->image.height);
    EXPECT_EQ(page.errorLines, 0);
    EXPECT_TRUE(SameImage(page.image, page.fine ? pages[i]->image : DoubledRows(pages[i]->image)));
    EXPECT_TRUE(page.fillRowsRight);
  }
  std::remove(path.c_str());
}

TEST(GhostscriptPeerTest, FaxDevicePagesDecodeToTheRenderedRows) {
  QOB_REQUIRE_TOOLS("gs", "g3topbm", "fax2tiff");
  std::vector<GhostscriptPage> pages;
  int seed = 0;
  for (const PageSize& size : {kA4Fine, kA4Normal, kB4Fine}) {
    const std::string postscript = BusinessPage(seed++);
    const Bitmap image = GhostscriptRender(postscript, size.width, size.rows, size.fine);
    ASSERT_EQ(image.width, size.width);
    ASSERT_EQ(image.height, size.rows);
    ASSERT_GT(BlackPixels(image), image.width * image.height / 50) << "the page was not drawn";
    pages.push_back({image, GhostscriptFax(postscript, "faxg3", size.width, size.rows, size.fine),
                     size, Coding::MH, BitOrder::MsbFirst});
    pages.push_back({image, GhostscriptFax(postscript, "faxg32d", size.width, size.rows, size.fine),
                     size, Coding::MR, BitOrder::MsbFirst});
  }
  for (const GhostscriptPage& page : pages) {
    SCOPED_TRACE(testing::Message() << page.size.name << " coding " << int(page.coding));
    ExpectPeersDecode(page, false, false);
  }
  // The devices write no return-to-control: a page ends at its page header,
  // or, as the only page of a file, at the end of the data.
  std::vector<const GhostscriptPage*> all;
  std::vector<const GhostscriptPage*> mh;
  for (const GhostscriptPage& page : pages) {
    all.push_back(&page);
    if (page.coding == Coding::MH) mh.push_back(&page);
  }
  {
    SCOPED_TRACE("fff");
    ExpectPagesDecode(FaxFormat::Fff, all);
  }
  {
    SCOPED_TRACE("btf");
    ExpectPagesDecode(FaxFormat::LetsBeatFax, mh);
  }
  for (const GhostscriptPage& page : pages) {
    SCOPED_TRACE(testing::Message() << "def, " << page.size.name << " coding " << int(page.coding));
    ExpectPagesDecode(FaxFormat::RawCoded, {&page});
  }
}

TEST(GhostscriptPeerTest, CcittFaxEncodeStreamsDecodeToTheRenderedRows) {
  QOB_REQUIRE_TOOLS("gs", "g3topbm", "fax2tiff");
  std::vector<Bitmap> images;
  for (int seed = 3; seed < 6; ++seed) {
    images.push_back(
        GhostscriptRender(BusinessPage(seed), kA4Fine.width, kA4Fine.rows, kA4Fine.fine));
    ASSERT_EQ(images.back().height, kA4Fine.rows);
  }
  const CcittFaxEncodeParameters cases[] = {
      {0, false, true, false}, {0, true, true, true},      {0, true, false, false},
      {0, false, false, true}, {1, true, true, false},     {2, false, true, true},
      {2, true, false, true},  {4, true, true, false},     {4, false, false, false},
      {4, true, true, true},   {1000, false, true, false},
  };
  for (const CcittFaxEncodeParameters& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "K " << c.k << " EncodedByteAlign " << c.encodedByteAlign << " EndOfBlock "
                 << c.endOfBlock << " FirstBitLowOrder " << c.firstBitLowOrder);
    const Coding coding = c.k == 0 ? Coding::MH : Coding::MR;
    const BitOrder order = c.firstBitLowOrder ? BitOrder::LsbFirst : BitOrder::MsbFirst;
    std::vector<GhostscriptPage> pages;
    for (const Bitmap& image : images) {
      pages.push_back({image, CcittFaxEncode(image, c), kA4Fine, coding, order});
    }
    ExpectPeersDecode(pages[0], c.endOfBlock, c.encodedByteAlign);
    std::vector<const GhostscriptPage*> all;
    for (const GhostscriptPage& page : pages) all.push_back(&page);
    // With the return-to-control the pages follow one another in STARFAX and
    // raw files; without it only page headers tell where a page ends.
    const std::vector<FaxFormat> formats =
        c.endOfBlock
            ? std::vector<FaxFormat>{FaxFormat::Starfax, FaxFormat::RawCoded, FaxFormat::Fff}
            : std::vector<FaxFormat>{FaxFormat::Fff};
    for (FaxFormat format : formats) {
      SCOPED_TRACE(int(format));
      ExpectPagesDecode(format, all);
    }
    if (coding == Coding::MH && order == BitOrder::MsbFirst) {
      SCOPED_TRACE("btf");
      ExpectPagesDecode(FaxFormat::LetsBeatFax, all);
    }
    if (!c.endOfBlock) {
      SCOPED_TRACE("def, one page");
      ExpectPagesDecode(FaxFormat::RawCoded, {&pages[0]});
    }
  }
}

}  // namespace
}  // namespace qob::peers
