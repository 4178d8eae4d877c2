// Pages framed as other fax software frames them: zero-length runs after a
// complete row, long fill before every EOL, a return-to-control padded with
// one bits, aligned EOLs, fill before a page's first EOL, short or missing
// returns-to-control. g3topbm and libtiff (fax2tiff) decode each page's
// stream to its source rows, and so do we, in every container the framing
// turns up in, several pages a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "peers/peer_tools.h"
#include "peers/viewer_pages.h"

namespace qob::peers {
namespace {

using container::FaxFormat;

// How the lines and the end of a page are written.
struct Framing {
  // After a one-dimensional row the code of a zero-length run of the next
  // colour: a white 0 after a row that ends black, a black 0 after one that
  // ends white.
  bool zeroRunAfterRows = false;
  // Fill before each EOL, the return-to-control's included, so that a line
  // takes at least this many bits (a modem's minimum transmission time).
  int minimumLineBits = 0;
  // Fill before each EOL so that it ends on a byte boundary; for MR the tag
  // bit follows in the next byte.
  bool alignEols = false;
  // Fill before the page's first EOL.
  int leadingFillBits = 0;
  // EOLs that end the page (each with a tag bit 1 for MR); 0: none.
  int rtcEols = 6;
  // One bits after the return-to-control up to the byte boundary.
  bool padRtcWithOnes = false;
};

// A page's stream: every line begins with an EOL; MR codes every second
// line one-dimensionally. Padded with zero bits to whole bytes.
struct FramedStream {
  Bytes bytes;
  size_t bits = 0;  // before the padding
};
FramedStream CodeFramedPage(const Bitmap& image, Coding coding, BitOrder order,
                            const Framing& framing) {
  t4enc::BitWriter out;
  const bool mr = coding == Coding::MR;
  out.Put(std::string(size_t(framing.leadingFillBits), '0'));
  size_t lineStart = out.BitCount();
  auto eol = [&] {
    size_t used = out.BitCount() - lineStart;
    if (used + 12 < size_t(framing.minimumLineBits)) {
      out.Put(std::string(framing.minimumLineBits - used - 12, '0'));
    }
    lineStart = out.BitCount();
    out.PutEol(framing.alignEols);
  };
  for (int y = 0; y < image.height; ++y) {
    eol();
    const bool oneDimensional = !mr || y % 2 == 0;
    if (mr) out.Put(oneDimensional ? "1" : "0");
    if (!oneDimensional) {
      t4enc::EncodeRuns2D(out, image.Row(y), image.Row(y - 1), image.width);
      continue;
    }
    t4enc::EncodeRuns1D(out, image.Row(y), image.width);
    if (framing.zeroRunAfterRows) {
      const bool endsBlack = image.Black(image.width - 1, y);
      out.Put(t4enc::RunCodeBits(0, !endsBlack));
    }
  }
  for (int i = 0; i < framing.rtcEols; ++i) {
    eol();
    if (mr) out.Put("1");
  }
  if (framing.padRtcWithOnes) {
    while (out.BitCount() % 8 != 0) out.Put("1");
  }
  return {out.Bytes(order), out.BitCount()};
}

// A few rows of every kind of end: black to the last pixel, white at both
// ends, all white, all black, and text-like runs; `variant` moves the edges.
Bitmap FramingRows(int width, int variant) {
  Bitmap image(width, 7);
  image.FillRect(0, 0, 9 + variant, 1, true);
  image.FillRect(width - 30 - variant, 0, 30 + variant, 1, true);
  image.FillRect(100 + variant, 1, 40, 1, true);
  image.FillRect(0, 3, width, 1, true);
  for (int x = variant % 7; x < width; x += 23 + variant % 5) {
    image.FillRect(x, 4, 3 + x % 11, 1, true);
  }
  image.FillRect(width - 1, 5, 1, 1, true);
  image.FillRect(98 + variant, 6, 44 + variant, 1, true);
  return image;
}

struct FramingCase {
  const char* name;
  Framing framing;
  Coding coding;
  BitOrder order;
  std::vector<FaxFormat> formats;
  int pages = 3;
  // The last page's return-to-control, when it differs (-1: the same).
  int lastPageRtcEols = -1;
  // The last page's last line ends on the data's last bit: no padding.
  bool lastLineOnTheLastBit = false;
};

struct FramedPage {
  Bitmap image;
  Bytes stream;
};

// Page `page` of a case; with lastLineOnTheLastBit the last page's rows move
// until its stream needs no padding.
FramedPage MakePage(const FramingCase& c, int page, bool last) {
  Framing framing = c.framing;
  if (last && c.lastPageRtcEols >= 0) framing.rtcEols = c.lastPageRtcEols;
  for (int variant = page * 8;; ++variant) {
    Bitmap image = FramingRows(1728, variant);
    FramedStream stream = CodeFramedPage(image, c.coding, c.order, framing);
    if (!(last && c.lastLineOnTheLastBit) || stream.bits % 8 == 0) {
      return {std::move(image), std::move(stream.bytes)};
    }
  }
}

Bytes WriteFramedFile(FaxFormat format, const std::vector<FramedPage>& pages, Coding coding,
                      BitOrder order) {
  std::vector<Bytes> streams;
  std::vector<t4enc::CodedPage> coded;
  for (const FramedPage& page : pages) {
    streams.push_back(page.stream);
    coded.push_back({page.stream, true, 1728, coding, order});
  }
  switch (format) {
    case FaxFormat::Starfax:
      return t4enc::WriteStarfax(streams, true, false);
    case FaxFormat::Fff:
      return t4enc::WriteFff(coded);
    case FaxFormat::LetsBeatFax:
      return t4enc::WriteBtf(coded);
    case FaxFormat::RawCoded:
      return t4enc::WriteRawCoded(streams, 0);
    case FaxFormat::RawBitmap:
    case FaxFormat::Tiff:
      break;
  }
  ADD_FAILURE() << "no coded container";
  return {};
}

const char* FormatName(FaxFormat format) {
  switch (format) {
    case FaxFormat::Starfax:
      return "starfax";
    case FaxFormat::Fff:
      return "fff";
    case FaxFormat::LetsBeatFax:
      return "btf";
    case FaxFormat::RawCoded:
      return "def";
    case FaxFormat::Tiff:
      return "tif";
    case FaxFormat::RawBitmap:
      break;
  }
  return "bet";
}

Bitmap FirstRows(const Bitmap& image, int rows) {
  Bitmap first(image.width, rows);
  std::copy(image.bits.begin(), image.bits.begin() + ptrdiff_t(first.bits.size()),
            first.bits.begin());
  return first;
}

constexpr BitOrder kLsb = BitOrder::LsbFirst;
constexpr BitOrder kMsb = BitOrder::MsbFirst;
const std::vector<FaxFormat> kChained = {FaxFormat::Starfax, FaxFormat::RawCoded};
const std::vector<FaxFormat> kWithHeaders = {FaxFormat::Fff, FaxFormat::LetsBeatFax};
const std::vector<FaxFormat> kAll = {FaxFormat::Starfax, FaxFormat::RawCoded, FaxFormat::Fff,
                                     FaxFormat::LetsBeatFax};

// Decodes the cases' files and checks every page against its source rows,
// after checking that the peers decode each page's stream to them.
void ExpectFramedPagesDecode(const std::vector<FramingCase>& cases) {
  for (const FramingCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FramedPage> pages;
    for (int i = 0; i < c.pages; ++i) pages.push_back(MakePage(c, i, i + 1 == c.pages));
    for (size_t i = 0; i < pages.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "peers, page " << i);
      const FramedPage& page = pages[i];
      const bool rtc = (i + 1 == pages.size() && c.lastPageRtcEols >= 0 ? c.lastPageRtcEols
                                                                        : c.framing.rtcEols) > 0;
      if (c.coding == Coding::MH) {
        EXPECT_TRUE(SameImage(
            G3ToPbm(page.stream, c.order, rtc ? G3Problems::Stop : G3Problems::Report), page.image))
            << "g3topbm";
      }
      // fax2tiff knows no end of page: it takes the EOLs of a return-to-control
      // for blank rows and decodes what follows them as well.
      Bitmap libtiff = Fax2Tiff(page.stream, c.coding, c.order, 1728, c.framing.alignEols);
      if (rtc && libtiff.height > page.image.height)
        libtiff = FirstRows(libtiff, page.image.height);
      EXPECT_TRUE(SameImage(libtiff, page.image)) << "fax2tiff";
    }
    for (FaxFormat format : c.formats) {
      // Let's Beat Fax pages are MH, most significant bit first.
      if (format == FaxFormat::LetsBeatFax && (c.coding != Coding::MH || c.order != kMsb)) continue;
      SCOPED_TRACE(FormatName(format));
      std::string path = ScratchPath(std::string("framed.") + FormatName(format));
      ASSERT_TRUE(t4enc::WriteFile(path, WriteFramedFile(format, pages, c.coding, c.order)));
      ProducedFile produced = ProducePages(path, {format, 1728, true, c.coding, c.order});
      ASSERT_EQ(produced.identifyResult, 0);
      EXPECT_EQ(produced.pages.size(), pages.size());
      for (size_t i = 0; i < produced.pages.size() && i < pages.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "page " << i);
        const ProducedPage& page = produced.pages[i];
        ASSERT_EQ(page.result, 0);
        EXPECT_EQ(page.decodedLines, pages[i].image.height);
        EXPECT_EQ(page.errorLines, 0);
        EXPECT_TRUE(SameImage(page.image, pages[i].image));
      }
      std::remove(path.c_str());
    }
  }
}

TEST(FramingPeerTest, ZeroLengthRunsAfterCompleteRowsAddNoErrorRows) {
  QOB_REQUIRE_TOOLS("g3topbm", "fax2tiff");
  Framing zeroRuns;
  zeroRuns.zeroRunAfterRows = true;
  ExpectFramedPagesDecode({
      {"MH lsb", zeroRuns, Coding::MH, kLsb, kAll},
      {"MH msb", zeroRuns, Coding::MH, kMsb, kAll},
      {"MR msb", zeroRuns, Coding::MR, kMsb, kAll},
  });
}

TEST(FramingPeerTest, LongFillBeforeEveryEolKeepsThePagesApart) {
  QOB_REQUIRE_TOOLS("g3topbm", "fax2tiff");
  // 40 bytes a line at the least, the EOLs of the return-to-control too.
  Framing modem;
  modem.minimumLineBits = 320;
  Framing aligned = modem;
  aligned.alignEols = true;
  ExpectFramedPagesDecode({
      {"MH lsb", modem, Coding::MH, kLsb, kAll},
      {"MR msb", modem, Coding::MR, kMsb, kAll},
      {"MR lsb, aligned", aligned, Coding::MR, kLsb, kChained},
  });
}

TEST(FramingPeerTest, OneBitsAfterTheReturnToControlAreNoLineAndNoPage) {
  QOB_REQUIRE_TOOLS("g3topbm", "fax2tiff");
  // Each page's last byte is filled up with one bits: the next page begins
  // at the following byte, and after the last page the file ends.
  Framing padded;
  padded.padRtcWithOnes = true;
  Framing alignedPadded = padded;
  alignedPadded.alignEols = true;
  ExpectFramedPagesDecode({
      {"MH lsb", padded, Coding::MH, kLsb, kAll},
      {"MH msb", padded, Coding::MH, kMsb, kChained},
      {"MR lsb", padded, Coding::MR, kLsb, kChained},
      {"MR msb", padded, Coding::MR, kMsb, kChained},
      {"one page, MH lsb", padded, Coding::MH, kLsb, kChained, 1},
      // Aligned EOLs end on byte boundaries: the MR tag bit alone is padded.
      {"MR lsb, aligned", alignedPadded, Coding::MR, kLsb, kChained},
  });
}

TEST(FramingPeerTest, ALastLineOnTheDataLastBitWithoutReturnToControlIsKept) {
  QOB_REQUIRE_TOOLS("g3topbm", "fax2tiff");
  Framing open;
  open.rtcEols = 0;
  Framing zeroRuns = open;
  zeroRuns.zeroRunAfterRows = true;
  ExpectFramedPagesDecode({
      {"MH lsb", open, Coding::MH, kLsb, kAll, 1, -1, true},
      {"MH msb", open, Coding::MH, kMsb, kAll, 1, -1, true},
      {"MR lsb", open, Coding::MR, kLsb, kAll, 1, -1, true},
      {"MH msb, zero runs", zeroRuns, Coding::MH, kMsb, kAll, 1, -1, true},
      // The last of several pages with headers.
      {"MR msb, fff", open, Coding::MR, kMsb, kWithHeaders, 3, -1, true},
  });
}

TEST(FramingPeerTest, PagesWithoutReturnToControlEndAtTheirPageHeaders) {
  QOB_REQUIRE_TOOLS("g3topbm", "fax2tiff");
  Framing open;
  open.rtcEols = 0;
  Framing aligned = open;
  aligned.alignEols = true;
  ExpectFramedPagesDecode({
      {"MH msb", open, Coding::MH, kMsb, kWithHeaders, 4},
      {"MH msb, aligned", aligned, Coding::MH, kMsb, kWithHeaders, 4},
      {"MR lsb", open, Coding::MR, kLsb, kWithHeaders, 4},
  });
}

TEST(FramingPeerTest, NeighbouringFramingsDecodeAsThePeersDo) {
  QOB_REQUIRE_TOOLS("g3topbm", "fax2tiff");
  Framing aligned;
  aligned.alignEols = true;
  Framing leadingFill;
  leadingFill.leadingFillBits = 37;
  Framing leadingFillAligned = leadingFill;
  leadingFillAligned.alignEols = true;
  ExpectFramedPagesDecode({
      // Every EOL, the return-to-control's included, ends on a byte
      // boundary; MR's tag bit then begins the next byte.
      {"aligned EOLs, MH msb", aligned, Coding::MH, kMsb, kAll},
      {"aligned EOLs, MR lsb", aligned, Coding::MR, kLsb, kAll},
      {"aligned EOLs, MR msb", aligned, Coding::MR, kMsb, kAll},
      // The file ends before the return-to-control is whole.
      {"two EOLs at the end, MH", Framing{}, Coding::MH, kLsb, kChained, 3, 2},
      {"three EOLs at the end, MR", Framing{}, Coding::MR, kMsb, kChained, 3, 3},
      {"one EOL at the end, MR aligned", aligned, Coding::MR, kLsb, kChained, 3, 1},
      // Fill before each page's first EOL.
      {"leading fill, MH", leadingFill, Coding::MH, kMsb, kAll},
      {"leading fill, MR aligned", leadingFillAligned, Coding::MR, kLsb, kAll},
  });
}

}  // namespace
}  // namespace qob::peers
