// Our T.4 encoder against the peers: its MH is pbmtog3's byte for byte, and
// g3topbm and libtiff decode its MH and MR streams to the source rows.
#include <gtest/gtest.h>

#include "peers/peer_tools.h"
#include "t4enc/t4enc.h"

namespace qob::peers {
namespace {

using t4enc::EncodeOptions;
using t4enc::EncodePage;

// Compares whole streams instead of decoded rows, so a difference in a code word, an EOL or the
// padding at the end fails even where a decoder would accept it.
TEST(EncoderPeerTest, MhIsPbmtog3sByteForByte) {
  QOB_REQUIRE_TOOLS("pbmtog3", "pbmtext", "pbmpscale");
  for (int width : {1728, 2048}) {
    Bitmap page = TextPage(width, 400, width / 1000);
    for (BitOrder order : {BitOrder::LsbFirst, BitOrder::MsbFirst}) {
      EncodeOptions options;
      options.bitOrder = order;
      options.rtcEols = 7;  // pbmtog3 ends a page with seven EOLs
      EXPECT_TRUE(SameBytes(EncodePage(page, options), Pbmtog3(page, order, false)))
          << "width " << width << " order " << int(order);
    }
  }
}

struct EncoderCase {
  int width;
  Coding coding;
  // For MR, one line in k is coded one-dimensionally and the rest refer to the line above; a k
  // beyond the page height leaves just the first.
  int k;
  BitOrder order;
  bool fill;
};

TEST(EncoderPeerTest, PeersDecodeOurStreamsToTheSourceRows) {
  QOB_REQUIRE_TOOLS("g3topbm", "fax2tiff", "pbmtext", "pbmpscale");
  const EncoderCase cases[] = {
      {1728, Coding::MH, 1, BitOrder::LsbFirst, false},
      {1728, Coding::MH, 1, BitOrder::MsbFirst, true},
      {2048, Coding::MH, 1, BitOrder::MsbFirst, false},
      {1728, Coding::MR, 4, BitOrder::LsbFirst, false},
      {1728, Coding::MR, 2, BitOrder::MsbFirst, true},
      {2048, Coding::MR, 4, BitOrder::LsbFirst, true},
      // Every line but the first two-dimensional: no chance to resynchronise.
      {2048, Coding::MR, 100000, BitOrder::MsbFirst, false},
  };
  for (const EncoderCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << " coding " << int(c.coding) << " k "
                                    << c.k << " order " << int(c.order) << " fill " << c.fill);
    // The case's k doubles as the page's serial, so cases with different k draw different text.
    Bitmap page = TextPage(c.width, 360, c.k);
    EncodeOptions options;
    options.coding = c.coding;
    options.k = c.k;
    options.bitOrder = c.order;
    options.fill = c.fill;
    Bytes stream = EncodePage(page, options);
    // G3ToPbm is given no coding, so MR streams are checked by fax2tiff alone.
    if (c.coding == Coding::MH) {
      EXPECT_TRUE(SameImage(G3ToPbm(stream, c.order), page)) << "g3topbm";
    }
    // fax2tiff reads the return-to-control's EOLs as blank rows below the page, which
    // kRtcBlankRows allows for.
    EXPECT_TRUE(
        SameImage(Fax2Tiff(stream, c.coding, c.order, c.width, c.fill), page, kRtcBlankRows))
        << "fax2tiff";
    if (c.fill) {
      // Every EOL ends on a byte boundary: its last byte is 0x01 (or 0x80 reversed).
      EXPECT_EQ(stream[0], 0x00);
      EXPECT_EQ(stream[1], c.order == BitOrder::MsbFirst ? 0x01 : 0x80);
    }
  }
}

TEST(EncoderPeerTest, PbmRoundTripsAndContainersCarryTheirFields) {
  // 20 pixels do not fill whole bytes, so the last pixel of a row sits beside padding bits.
  Bitmap image(20, 3);
  image.Set(0, 0, true);
  image.Set(19, 2, true);
  EXPECT_TRUE(t4enc::ParsePbm(t4enc::FormatPbm(image)) == image);
  // Pixels 1 0 1 are padded on the right to 10100000, which is 0xA0.
  EXPECT_EQ(t4enc::ParsePbm("P1\n3 1\n1 0 1\n").bits, Bytes{0xA0});
  // Two rows of 8 pixels need two bytes and one is given; width 0 reports the failure.
  EXPECT_EQ(t4enc::ParsePbm("P4\n8 2\n\x01").width, 0) << "short data";

  // The two pages differ in every field, so a header that ignores one shows up.
  std::vector<t4enc::CodedPage> pages = {
      {Bytes{1, 2, 3}, true, 2048, Coding::MR, BitOrder::MsbFirst},
      {Bytes{4, 5}, false, 1728, Coding::MH, BitOrder::LsbFirst}};
  Bytes fff = t4enc::WriteFff(pages);
  ASSERT_EQ(fff.size(), 128u + 16 + 3 + 16 + 2);
  EXPECT_EQ(std::string(fff.begin(), fff.begin() + 7), "FFF0010");
  // The first page header's offset in hexadecimal: 0x80 is 128.
  EXPECT_EQ(std::string(fff.begin() + 99, fff.begin() + 107), "00000080");
  EXPECT_EQ(std::string(fff.begin() + 128, fff.begin() + 144).substr(0, 5), "11 11");
  // Hexadecimal distance to the next page header: 16 header bytes and 3 data bytes are 19, or
  // 0x13, and 128 + 19 = 147. The last page holds zero.
  EXPECT_EQ(std::string(fff.begin() + 134, fff.begin() + 142), "00000013");
  EXPECT_EQ(std::string(fff.begin() + 147, fff.begin() + 152), "00 00");
  EXPECT_EQ(std::string(fff.begin() + 147 + 6, fff.begin() + 147 + 14), "00000000");

  Bytes btf = t4enc::WriteBtf(pages);
  ASSERT_EQ(btf.size(), 60u + 16 + 3 + 16 + 2);
  EXPECT_EQ(Bytes(btf.begin(), btf.begin() + 3), (Bytes{'F', 'B', 0x0A}));
  EXPECT_EQ(btf[56], 60);
  // The width is stored low byte first, 00 08 for 2048; the 3 matches the page's data length.
  EXPECT_EQ(Bytes(btf.begin() + 60, btf.begin() + 76),
            (Bytes{0, 0, 1, 0, 0x00, 0x08, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}));
  // The second page header starts at 60 + 16 + 3 = 79.
  EXPECT_EQ(btf[79 + 4], 0xC0);  // 1728 = 0x6C0
  EXPECT_EQ(btf[79 + 5], 0x06);

  Bytes starfax = t4enc::WriteStarfax({Bytes{7}, Bytes{8}}, true, true);
  // Both pages follow one 16-byte header with nothing between them.
  EXPECT_EQ(starfax, (Bytes{'S', 'F', 0, 0, 0, 0, 0, 0, 0, 0x40, 0x01, 0, 0, 0, 0, 0, 7, 8}));
  EXPECT_EQ(t4enc::WriteRawCoded({Bytes{9}}, 2), (Bytes{'H', 'H', 9}));
}

}  // namespace
}  // namespace qob::peers
