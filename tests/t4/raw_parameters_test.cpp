// Raw T.4 parameters found from the data: pages coded in both bit orders,
// MH and MR, A4 and B4, with and without fill bits, at fine and normal
// heights, each found as coded; data without an EOL says so.
#include "t4/raw_parameters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "t4enc/t4enc.h"

namespace qob::t4 {
namespace {

using t4enc::Bitmap;
using t4enc::BitOrder;
using t4enc::Coding;

// Rows of print-like marks: bars and blocks whose places change every few
// rows, on white.
Bitmap MarkedPage(int width, int height) {
  Bitmap page(width, height);
  for (int y = 0; y < height; y += 4) {
    for (int x = (y * 11) % 97; x + 12 < width; x += 60 + (y % 7) * 5) {
      page.FillRect(x, y, 3 + (x + y) % 9, 3, true);
    }
  }
  return page;
}

struct Case {
  const char* name;
  int width;
  int height;
  Coding coding;
  BitOrder order;
  bool fill;
  int16_t resolution;  // what the height gives
};

TEST(DetectRawParameters, EveryCodingBitOrderWidthAndHeightIsFound) {
  const Case cases[] = {
      {"A4 MH lsb fine", 1728, 2200, Coding::MH, BitOrder::LsbFirst, false, 1},
      {"A4 MH msb fine", 1728, 2200, Coding::MH, BitOrder::MsbFirst, false, 1},
      {"A4 MH msb normal", 1728, 1100, Coding::MH, BitOrder::MsbFirst, false, 0},
      {"A4 MR lsb normal", 1728, 1100, Coding::MR, BitOrder::LsbFirst, false, 0},
      {"A4 MR msb fine with fill", 1728, 2300, Coding::MR, BitOrder::MsbFirst, true, 1},
      {"B4 MH lsb fine with fill", 2048, 2600, Coding::MH, BitOrder::LsbFirst, true, 1},
      {"B4 MR msb normal", 2048, 1300, Coding::MR, BitOrder::MsbFirst, false, 0},
      {"A4 MH msb, a short page", 1728, 300, Coding::MH, BitOrder::MsbFirst, false, 0},
      {"A4 MH lsb, just fine", 1728, kFinePageLines, Coding::MH, BitOrder::LsbFirst, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t4enc::EncodeOptions options;
    options.coding = c.coding;
    options.bitOrder = c.order;
    options.fill = c.fill;
    options.k = c.resolution == 1 ? 4 : 2;
    const std::vector<uint8_t> data = t4enc::EncodePage(MarkedPage(c.width, c.height), options);
    const RawParameters found = DetectRawParameters(data.data(), data.size());
    ASSERT_TRUE(found.eolFound);
    EXPECT_TRUE(found.linesDecoded);
    EXPECT_EQ(found.bitOrder, c.order == BitOrder::MsbFirst ? 1 : 0);
    EXPECT_EQ(found.coding, c.coding == Coding::MR ? 1 : 0);
    EXPECT_EQ(found.width, c.width);
    EXPECT_EQ(found.resolution, c.resolution);
  }
}

// The first page decides the resolution: a second page after the first's
// return-to-control does not add its lines.
TEST(DetectRawParameters, TheFirstPageAloneGivesTheHeight) {
  t4enc::EncodeOptions options;
  options.bitOrder = BitOrder::MsbFirst;
  std::vector<uint8_t> data = t4enc::EncodePage(MarkedPage(1728, 1000), options);
  const std::vector<uint8_t> second = t4enc::EncodePage(MarkedPage(1728, 1000), options);
  data.insert(data.end(), second.begin(), second.end());
  const RawParameters found = DetectRawParameters(data.data(), data.size());
  EXPECT_EQ(found.resolution, 0);
  EXPECT_EQ(found.bitOrder, 1);
}

TEST(DetectRawParameters, DataWithoutAnEolSaysSo) {
  const std::vector<std::vector<uint8_t>> cases = {
      {},
      {0xFF, 0xFF, 0xFF, 0xFF},
      // Ten zeros and a one, in both bit orders: one short of an EOL.
      {0xFF, 0x00, 0x24, 0xFF},
      std::vector<uint8_t>(4096, 0x55),
  };
  for (const auto& data : cases) {
    EXPECT_FALSE(DetectRawParameters(data.data(), data.size()).eolFound) << data.size();
  }
  // An EOL alone is found, and lines that do not decode decide nothing.
  const std::vector<uint8_t> eolOnly = {0x00, 0x80, 0xFF, 0xFF};
  const RawParameters found = DetectRawParameters(eolOnly.data(), eolOnly.size());
  EXPECT_TRUE(found.eolFound);
  EXPECT_FALSE(found.linesDecoded);
}

}  // namespace
}  // namespace qob::t4
