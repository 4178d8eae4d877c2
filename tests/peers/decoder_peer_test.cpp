// The decoder proved against real peers: pages coded by netpbm's pbmtog3,
// libtiff's G3 coder (tiffcp) and our encoder, put into every container,
// several pages a file, decode to exactly the rows of the source image; and
// g3topbm or libtiff (fax2tiff) decode the same streams to the same rows.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "peers/peer_tools.h"
#include "peers/viewer_pages.h"

namespace qob::peers {
namespace {

using container::FaxFormat;

enum class Source { Pbmtog3, Tiffcp, Ours };
enum class Content { Text, Letter, Dense };

struct PageCase {
  Source source;
  Coding coding;
  BitOrder order;
  bool fill;
  int width;
  bool fine;
  Content content = Content::Text;
};

struct FileCase {
  const char* name;
  FaxFormat format;
  std::vector<PageCase> pages;
  int headerOffset = 0;
};

// The source image of a page, drawn once per binary.
const Bitmap& PageImage(Content content, int width, bool fine, int serial) {
  static std::map<std::tuple<Content, int, bool, int>, Bitmap> cache;
  auto key = std::make_tuple(content, width, fine, serial);
  auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  Bitmap image;
  switch (content) {
    case Content::Text:
      image = TextPage(width, fine ? 420 : 300, serial);
      break;
    case Content::Letter:
      image = t4enc::DrawLetterPage(width, fine ? 2200 : 1100, serial);
      break;
    case Content::Dense:
      image = t4enc::DrawDenseTextPage(width, fine ? 2200 : 1100);
      break;
  }
  return cache.emplace(key, std::move(image)).first->second;
}

// pbmtog3 -align8 puts fill before each EOL of its return-to-control too; the
// page then does not end at its return-to-control (fill between two EOLs is
// not two EOLs in a row). The seven aligned EOLs become one aligned EOL that
// ends the last line and T.4's six EOLs without fill.
Bytes WithUnfilledRtc(Bytes stream, BitOrder order) {
  uint8_t last = order == BitOrder::MsbFirst ? 0x01 : 0x80;
  for (int i = 0; i < 6; ++i) {
    size_t at = stream.size() - 2;
    EXPECT_EQ(stream[at], 0x00);
    EXPECT_EQ(stream[at + 1], last);
    stream.resize(at);
  }
  return WithRtc(stream, Coding::MH, order);
}

// Codes the page with its source and checks that the peers decode the stream
// to the image.
Bytes CodePage(const PageCase& page, const Bitmap& image) {
  Bytes stream;
  switch (page.source) {
    case Source::Pbmtog3:
      EXPECT_EQ(page.coding, Coding::MH) << "pbmtog3 codes MH only";
      stream = Pbmtog3(image, page.order, page.fill);
      if (page.fill) stream = WithUnfilledRtc(stream, page.order);
      break;
    case Source::Tiffcp:
      stream = WithRtc(TiffcpG3(image, page.coding, page.order, page.fill, page.fine), page.coding,
                       page.order);
      break;
    case Source::Ours: {
      t4enc::EncodeOptions options;
      options.coding = page.coding;
      options.k = page.fine ? 4 : 2;
      options.bitOrder = page.order;
      options.fill = page.fill;
      stream = t4enc::EncodePage(image, options);
      break;
    }
  }
  if (page.coding == Coding::MH) {
    EXPECT_TRUE(SameImage(G3ToPbm(stream, page.order), image)) << "g3topbm";
  }
  EXPECT_TRUE(SameImage(Fax2Tiff(stream, page.coding, page.order, page.width, page.fill), image,
                        kRtcBlankRows))
      << "fax2tiff";
  return stream;
}

Bytes WriteContainer(const FileCase& file, const std::vector<Bytes>& streams) {
  std::vector<t4enc::CodedPage> pages;
  for (size_t i = 0; i < streams.size(); ++i) {
    const PageCase& page = file.pages[i];
    pages.push_back({streams[i], page.fine, page.width, page.coding, page.order});
  }
  const PageCase& first = file.pages[0];
  switch (file.format) {
    case FaxFormat::Starfax:
      return t4enc::WriteStarfax(streams, first.fine, first.width == 2048);
    case FaxFormat::Fff:
      return t4enc::WriteFff(pages);
    case FaxFormat::LetsBeatFax:
      return t4enc::WriteBtf(pages);
    case FaxFormat::RawCoded:
      return t4enc::WriteRawCoded(streams, file.headerOffset);
    case FaxFormat::RawBitmap:
    case FaxFormat::Tiff:
      break;
  }
  ADD_FAILURE() << "no coded container";
  return {};
}

constexpr BitOrder kLsb = BitOrder::LsbFirst;
constexpr BitOrder kMsb = BitOrder::MsbFirst;

TEST(DecoderPeerTest, PeerCodedPagesInEveryContainerDecodeToTheSourceRows) {
  QOB_REQUIRE_TOOLS("pbmtog3", "g3topbm", "tiffcp", "fax2tiff", "pamtotiff", "pbmtext",
                    "pbmpscale");
  const FileCase files[] = {
      // STARFAX and /DEF pages take coding and bit order from the command line;
      // the STARFAX header gives resolution and width.
      {"starfax letter, MH lsb (the defaults)",
       FaxFormat::Starfax,
       {{Source::Pbmtog3, Coding::MH, kLsb, false, 1728, true, Content::Letter},
        {Source::Pbmtog3, Coding::MH, kLsb, false, 1728, true, Content::Dense},
        {Source::Pbmtog3, Coding::MH, kLsb, false, 1728, true, Content::Text}}},
      {"starfax B4 normal, MR msb with fill",
       FaxFormat::Starfax,
       {{Source::Tiffcp, Coding::MR, kMsb, true, 2048, false},
        {Source::Tiffcp, Coding::MR, kMsb, true, 2048, false},
        {Source::Tiffcp, Coding::MR, kMsb, true, 2048, false}}},
      {"starfax A4 fine, MR lsb",
       FaxFormat::Starfax,
       {{Source::Tiffcp, Coding::MR, kLsb, false, 1728, true, Content::Dense},
        {Source::Ours, Coding::MR, kLsb, false, 1728, true, Content::Letter}}},
      {"starfax B4 fine, MH msb with fill",
       FaxFormat::Starfax,
       {{Source::Pbmtog3, Coding::MH, kMsb, true, 2048, true},
        {Source::Ours, Coding::MH, kMsb, true, 2048, true}}},
      // FFF and BTF page headers describe each page.
      {"fff, every page different",
       FaxFormat::Fff,
       {{Source::Pbmtog3, Coding::MH, kMsb, true, 1728, true},
        {Source::Tiffcp, Coding::MR, kLsb, false, 2048, false},
        {Source::Ours, Coding::MH, kLsb, true, 1728, false},
        {Source::Tiffcp, Coding::MR, kMsb, true, 1728, true, Content::Letter},
        {Source::Tiffcp, Coding::MH, kLsb, false, 2048, true}}},
      {"btf, MH msb",
       FaxFormat::LetsBeatFax,
       {{Source::Pbmtog3, Coding::MH, kMsb, false, 1728, true, Content::Letter},
        {Source::Pbmtog3, Coding::MH, kMsb, true, 2048, false},
        {Source::Ours, Coding::MH, kMsb, true, 1728, true}}},
      {"def MR lsb with fill after a 100-byte header",
       FaxFormat::RawCoded,
       {{Source::Tiffcp, Coding::MR, kLsb, true, 1728, true},
        {Source::Tiffcp, Coding::MR, kLsb, true, 1728, true}},
       100},
      {"def MH msb B4 normal",
       FaxFormat::RawCoded,
       {{Source::Pbmtog3, Coding::MH, kMsb, false, 2048, false},
        {Source::Ours, Coding::MH, kMsb, false, 2048, false},
        {Source::Tiffcp, Coding::MH, kMsb, false, 2048, false}}},
  };
  int serial = 0;
  for (const FileCase& file : files) {
    SCOPED_TRACE(file.name);
    std::vector<Bytes> streams;
    std::vector<const Bitmap*> images;
    for (const PageCase& page : file.pages) {
      images.push_back(&PageImage(page.content, page.width, page.fine, serial++ % 7));
      streams.push_back(CodePage(page, *images.back()));
      if (page.content == Content::Dense) {
        // The page's lines cross the boundaries of several 32768-byte loads.
        EXPECT_GT(streams.back().size(), 3 * 32768u);
      }
    }
    std::string path = ScratchPath("peer" + std::to_string(serial) + ".fax");
    ASSERT_TRUE(t4enc::WriteFile(path, WriteContainer(file, streams)));

    const PageCase& first = file.pages[0];
    CommandLineFormat format{file.format,  first.width, first.fine,
                             first.coding, first.order, file.headerOffset};
    ProducedFile produced = ProducePages(path, format);
    ASSERT_EQ(produced.identifyResult, 0);
    ASSERT_EQ(produced.pages.size(), file.pages.size());
    for (size_t i = 0; i < file.pages.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "page " << i);
      const ProducedPage& page = produced.pages[i];
      const Bitmap& source = *images[i];
      ASSERT_EQ(page.result, 0);
      EXPECT_EQ(page.width, file.pages[i].width);
      EXPECT_EQ(page.fine, file.pages[i].fine);
      EXPECT_EQ(page.decodedLines, source.height);
      EXPECT_EQ(page.errorLines, 0);
      EXPECT_TRUE(SameImage(page.image, page.fine ? source : DoubledRows(source)));
      int rows = page.image.height;
      EXPECT_EQ(page.totalLines, rows + 32 - rows % 32);
      EXPECT_TRUE(page.fillRowsRight);
    }
    std::remove(path.c_str());
  }
}

TEST(DecoderPeerTest, RawBitmapsReadToTheSourceRows) {
  QOB_REQUIRE_TOOLS("pbmtext", "pbmpscale");
  for (auto [width, fine] : {std::pair{1728, true}, std::pair{2048, false}}) {
    SCOPED_TRACE(testing::Message() << "width " << width << " fine " << fine);
    const Bitmap& source = PageImage(Content::Text, width, fine, 3);
    std::string path = ScratchPath("peer.bet");
    ASSERT_TRUE(t4enc::WriteFile(path, t4enc::WriteRawBitmap(source)));
    ProducedFile produced = ProducePages(path, {FaxFormat::RawBitmap, width, fine});
    ASSERT_EQ(produced.identifyResult, 0);
    ASSERT_EQ(produced.pages.size(), 1u);
    const ProducedPage& page = produced.pages[0];
    ASSERT_EQ(page.result, 0);
    EXPECT_EQ(page.decodedLines, source.height);
    EXPECT_TRUE(SameImage(page.image, fine ? source : DoubledRows(source)));
    EXPECT_TRUE(page.fillRowsRight);
    std::remove(path.c_str());
  }
}

// The bundled samples hold the same three pages in three containers (STARFAX
// MH, FFF MR with fill, BTF MH most significant bit first).
TEST(DecoderPeerTest, TheSamplesShowTheSamePagesInEveryContainer) {
  const std::string samples = std::string(QOB_SOURCE_DIR) + "/samples/";
  ProducedFile starfax = ProducePages(samples + "letter.fax", {FaxFormat::Starfax});
  ProducedFile fff = ProducePages(samples + "letter.fff", {FaxFormat::Fff});
  ProducedFile btf = ProducePages(samples + "letter.btf", {FaxFormat::LetsBeatFax});
  ASSERT_EQ(starfax.identifyResult, 0);
  ASSERT_EQ(starfax.pages.size(), 3u);
  ASSERT_EQ(fff.pages.size(), 3u);
  ASSERT_EQ(btf.pages.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(testing::Message() << "page " << i);
    EXPECT_EQ(starfax.pages[i].result, 0);
    EXPECT_EQ(starfax.pages[i].errorLines, 0);
    EXPECT_EQ(starfax.pages[i].decodedLines, 2200);
    EXPECT_EQ(fff.pages[i].errorLines, 0);
    EXPECT_EQ(btf.pages[i].errorLines, 0);
    EXPECT_TRUE(SameImage(fff.pages[i].image, starfax.pages[i].image));
    EXPECT_TRUE(SameImage(btf.pages[i].image, starfax.pages[i].image));
  }
}

}  // namespace
}  // namespace qob::peers
