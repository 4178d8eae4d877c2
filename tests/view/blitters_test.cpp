// The twelve blitter members against the displayed image computed pixel by
// pixel from the page: random pages with marked corners, regions that cross
// store pages, odd vertical positions, and the mapping failure.
#include "view/blitters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "store/page_store.h"
#include "support/fax_stream.h"
#include "support/qob_process.h"
#include "view/page_fixture.h"

namespace qob::view {
namespace {

using testing::ExpectedIndex;
using testing::TestPage;
using testing::VramIndex;

constexpr ViewDirection kDirections[] = {ViewDirection::Upright, ViewDirection::RotatedLeft,
                                         ViewDirection::UpsideDown, ViewDirection::RotatedRight};
constexpr ZoomLevel kZooms[] = {ZoomLevel::Full, ZoomLevel::Half, ZoomLevel::Quarter};

bool Turned(ViewDirection direction) {
  return direction == ViewDirection::RotatedLeft || direction == ViewDirection::RotatedRight;
}

std::string Describe(ZoomLevel zoom, ViewDirection direction) {
  static const char* const kZoomNames[] = {"Full", "Half", "Quarter"};
  static const char* const kDirectionNames[] = {"Upright", "RotatedLeft", "UpsideDown",
                                                "RotatedRight"};
  return std::string(kZoomNames[int(zoom)]) + "/" + kDirectionNames[int(direction)];
}

struct Region {
  int sx, sy, dx, dy, w, h;
};

// Every test runs with each set of vector kernels the processor supports.
class BlitterTest : public testing::PageStoreFixture,
                    public ::testing::WithParamInterface<KernelSet> {
 protected:
  void SetUp() override {
    if (!KernelSetSupported(GetParam())) GTEST_SKIP() << "the processor lacks this kernel set";
    PageStoreFixture::SetUp();
    ForceBlitterKernels(GetParam());
  }
  void TearDown() override {
    if (!KernelSetSupported(GetParam())) return;
    // Back to the set the other views' tests draw with.
    SelectBlitterKernels();
    PageStoreFixture::TearDown();
  }

  // Draws the region over scribbled VRAM and compares every pixel of the
  // screen: the region with the reference, the rest (and at full size the
  // three planes the member leaves alone) untouched.
  void CheckRegion(const TestPage& page, ZoomLevel zoom, ViewDirection direction, const Region& r) {
    SCOPED_TRACE(Describe(zoom, direction) + " sx=" + std::to_string(r.sx) +
                 " sy=" + std::to_string(r.sy) + " dx=" + std::to_string(r.dx) + " dy=" +
                 std::to_string(r.dy) + " w=" + std::to_string(r.w) + " h=" + std::to_string(r.h) +
                 " W=" + std::to_string(page.width) + " H=" + std::to_string(page.height));
    const DisplayedSize size = DisplayedImageSize(zoom, direction, page.width, page.height);
    ASSERT_TRUE(r.sx >= 0 && r.sy >= 0 && r.sx + r.w <= size.width && r.sy + r.h <= size.height &&
                r.dx + r.w <= platform::kScreenWidth && r.dy + r.h <= platform::kScreenHeight)
        << "the case's region must lie inside the image and the screen";
    ScribbleVram(uint32_t(r.sx * 31 + r.sy * 17 + r.h));
    platform::Vram before = platform::MachineVram();
    drawRegion(zoom, direction, r.sx, r.sy, r.dx, r.dy, r.w, r.h, page.width, page.height);
    EXPECT_FALSE(platform::MachineGrcg().enabled()) << "the charger must be off afterwards";
    // A reduced member writes through the charger, whose tile registers end
    // as its last write left them: the region's last byte of each plane.
    if (zoom != ZoomLevel::Full) {
      const uint32_t last =
          uint32_t((r.dy + r.h - 1) * platform::kBytesPerLine + (r.dx + r.w) / 8 - 1);
      for (int p = 0; p < platform::kPlaneCount; ++p) {
        EXPECT_EQ(platform::MachineGrcg().tile(p), platform::MachineVram().Plane(p)[last])
            << "tile register of plane " << p;
      }
    }
    // Outside the region (whole bytes, as dx and w are multiples of 8) every
    // plane keeps its bytes; at full size so do the first three inside it.
    const platform::Vram& after = platform::MachineVram();
    int mismatches = 0;
    for (int p = 0; p < platform::kPlaneCount; ++p) {
      for (int y = 0; y < platform::kScreenHeight && mismatches < 5; ++y) {
        for (int b = 0; b < platform::kBytesPerLine && mismatches < 5; ++b) {
          const bool inside = 8 * b >= r.dx && 8 * b < r.dx + r.w && y >= r.dy && y < r.dy + r.h;
          if (inside && (zoom != ZoomLevel::Full || p == 3)) continue;
          const int at = y * platform::kBytesPerLine + b;
          if (after.Plane(p)[at] != before.Plane(p)[at]) {
            ++mismatches;
            ADD_FAILURE() << "plane " << p << " byte (" << b << ", " << y << ") changed";
          }
        }
      }
    }
    for (int y = r.dy; y < r.dy + r.h && mismatches < 5; ++y) {
      for (int x = r.dx; x < r.dx + r.w && mismatches < 5; ++x) {
        const int shown = ExpectedIndex(page, zoom, direction, r.sx + x - r.dx, r.sy + y - r.dy);
        const int expected =
            zoom == ZoomLevel::Full ? (before.PixelIndex(x, y) & 7) | (shown & 8) : shown;
        const int actual = VramIndex(x, y);
        if (actual != expected) {
          ++mismatches;
          ADD_FAILURE() << "screen (" << x << ", " << y << "): index " << actual << ", expected "
                        << expected;
        }
      }
    }
  }

  // Random regions that meet the blitters' conditions, inside the image and
  // the 640 x 400 screen.
  static std::vector<Region> RandomRegions(const TestPage& page, ZoomLevel zoom,
                                           ViewDirection direction, uint32_t seed, int count) {
    std::mt19937 random(seed);
    const DisplayedSize size = DisplayedImageSize(zoom, direction, page.width, page.height);
    const int f = testing::Factor(zoom);
    const int xStep = Turned(direction) ? 1 : 8 / f;  // sx granularity
    const int yStep = Turned(direction) ? 8 / f : 1;  // sy granularity
    const int hStep = Turned(direction) ? 8 / f : 1;
    std::vector<Region> regions;
    for (int i = 0; i < count; ++i) {
      Region r{};
      r.w = 8 * int(1 + random() % std::min(60, size.width / 8));
      r.h = hStep * int(1 + random() % std::min(400, size.height) / hStep);
      r.h = std::max(hStep, std::min(r.h, size.height));
      r.sx = xStep * int(random() % ((size.width - r.w) / xStep + 1));
      r.sy = yStep * int(random() % ((size.height - r.h) / yStep + 1));
      r.dx = 8 * int(random() % ((640 - r.w) / 8 + 1));
      r.dy = int(random() % (400 - r.h + 1));
      regions.push_back(r);
    }
    return regions;
  }
};

const TestPage& A4Page() {
  static const TestPage page = testing::MakeRandomPage(1728, 1152, 1);
  return page;
}
const TestPage& B4Page() {
  // The tallest page: its last rows lie in the last store page.
  static const TestPage page = testing::MakeRandomPage(2048, 2944, 2);
  return page;
}

TEST_P(BlitterTest, ConstantTablesHoldTheirValues) {
  for (int v = 0; v < 16; ++v) EXPECT_EQ(kNibbleBitCount[v], __builtin_popcount(v));
  for (int v = 0; v < 4; ++v) EXPECT_EQ(kPairBitCount[v], __builtin_popcount(v));
  EXPECT_EQ(kReversedBits[0x01], 0x80);
  EXPECT_EQ(kReversedBits[0x0F], 0xF0);
  EXPECT_EQ(kReversedBits[0xA2], 0x45);
  for (int v = 0; v < 256; ++v) EXPECT_EQ(kReversedBits[kReversedBits[v]], v);
}

TEST_P(BlitterTest, DisplayedImageSizeFollowsZoomAndTurn) {
  struct Case {
    ZoomLevel zoom;
    ViewDirection direction;
    int width, height;
  };
  const Case cases[] = {
      {ZoomLevel::Full, ViewDirection::Upright, 1728, 1152},
      {ZoomLevel::Full, ViewDirection::RotatedLeft, 1152, 1728},
      {ZoomLevel::Half, ViewDirection::UpsideDown, 864, 576},
      {ZoomLevel::Quarter, ViewDirection::RotatedRight, 288, 432},
  };
  for (const Case& c : cases) {
    const DisplayedSize size = DisplayedImageSize(c.zoom, c.direction, 1728, 1152);
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
  }
}

// Whole-window regions at the corners of the image and random regions, for
// every member on both page widths.
TEST_P(BlitterTest, EveryMemberDrawsTheDisplayedImage) {
  for (const TestPage* page : {&A4Page(), &B4Page()}) {
    page->Store();
    for (ZoomLevel zoom : kZooms) {
      for (ViewDirection direction : kDirections) {
        const DisplayedSize size = DisplayedImageSize(zoom, direction, page->width, page->height);
        const int w = std::min(480, size.width & ~7), h = std::min(368, size.height & ~7);
        std::vector<Region> regions = {
            {0, 0, 144, 16, w, h},
            {size.width - w, size.height - h, 144, 16, w, h},
            {0, size.height - h, 16, 16, w, h},
            {size.width - w, 0, 160, 16, w, h},
        };
        for (const Region& r : RandomRegions(*page, zoom, direction, 7 + int(zoom), 4)) {
          regions.push_back(r);
        }
        for (const Region& r : regions) CheckRegion(*page, zoom, direction, r);
      }
    }
  }
}

// The whole screen, wider than the page window: every byte column of a
// VRAM row and every row, from the middle of the tallest page.
TEST_P(BlitterTest, WholeScreenRegionsDrawTheDisplayedImage) {
  const TestPage& page = B4Page();
  page.Store();
  for (ZoomLevel zoom : kZooms) {
    for (ViewDirection direction : kDirections) {
      const DisplayedSize size = DisplayedImageSize(zoom, direction, page.width, page.height);
      const int w = std::min(platform::kScreenWidth, size.width & ~7);
      const int h = std::min(platform::kScreenHeight, size.height & ~7);
      CheckRegion(page, zoom, direction,
                  {(size.width - w) / 2 & ~7, (size.height - h) / 2 & ~7, 0, 0, w, h});
    }
  }
}

// Pages narrower than the widest span any member loads from a row at once,
// 64 bytes (a stored width may be any multiple of 32), or just that wide: the
// whole image and random regions, so that a read before or past a row that
// left the store page's window would show (under the address sanitizer) or
// spoil pixels. The tall one of rows of 64 bytes turns into Quarter views
// wide enough for the band kernels.
TEST_P(BlitterTest, NarrowPagesDrawTheDisplayedImage) {
  const std::pair<int, int> sizes[] = {{32, 128},  {64, 128},  {96, 128}, {128, 128},
                                       {256, 128}, {480, 128}, {512, 640}};
  for (const auto& [width, height] : sizes) {
    const TestPage page = testing::MakeRandomPage(width, height, uint32_t(width));
    page.Store();
    for (ZoomLevel zoom : kZooms) {
      for (ViewDirection direction : kDirections) {
        const DisplayedSize size = DisplayedImageSize(zoom, direction, page.width, page.height);
        const int hStep = Turned(direction) ? 8 / testing::Factor(zoom) : 1;
        // The whole image, as much of it as the screen holds.
        const int w = std::min(size.width & ~7, platform::kScreenWidth - 8);
        const int h = std::min(size.height, platform::kScreenHeight - 3) / hStep * hStep;
        CheckRegion(page, zoom, direction, {0, 0, 8, 3, w, h});
        for (const Region& r : RandomRegions(page, zoom, direction, uint32_t(width), 3)) {
          CheckRegion(page, zoom, direction, r);
        }
      }
    }
  }
}

// Strips as the scrolling draws them, and the small and odd cases: rows that
// cross store pages (rows 55-64 at Full), odd vertical positions and heights
// for the straight members, the smallest heights for the turned ones, and
// Quarter rows one step wide or just over, whose last step overlaps.
TEST_P(BlitterTest, StripsStorePageCrossingsAndOddRows) {
  const TestPage& page = A4Page();
  page.Store();
  struct Case {
    ZoomLevel zoom;
    ViewDirection direction;
    Region region;
  };
  const Case cases[] = {
      {ZoomLevel::Full, ViewDirection::Upright, {0, 55, 144, 16, 480, 10}},
      {ZoomLevel::Full, ViewDirection::Upright, {8, 59, 144, 17, 16, 3}},
      {ZoomLevel::Full, ViewDirection::UpsideDown, {16, 1152 - 65, 144, 101, 480, 10}},
      {ZoomLevel::Full, ViewDirection::UpsideDown, {1720, 0, 632, 399, 8, 1}},
      {ZoomLevel::Full, ViewDirection::RotatedLeft, {56, 0, 144, 16, 16, 368}},
      {ZoomLevel::Full, ViewDirection::RotatedRight, {1152 - 68, 1720, 144, 392, 8, 8}},
      {ZoomLevel::Half, ViewDirection::Upright, {4, 29, 144, 33, 480, 3}},
      {ZoomLevel::Half, ViewDirection::UpsideDown, {856, 0, 144, 1, 8, 7}},
      {ZoomLevel::Half, ViewDirection::RotatedLeft, {26, 4, 144, 16, 32, 4}},
      {ZoomLevel::Half, ViewDirection::RotatedRight, {560, 860, 144, 16, 16, 4}},
      {ZoomLevel::Half, ViewDirection::RotatedRight, {0, 0, 144, 16, 480, 12}},
      {ZoomLevel::Quarter, ViewDirection::Upright, {2, 14, 144, 31, 8, 2}},
      {ZoomLevel::Quarter, ViewDirection::UpsideDown, {424, 287, 136, 0, 8, 1}},
      {ZoomLevel::Quarter, ViewDirection::Upright, {8, 3, 144, 16, 40, 5}},
      {ZoomLevel::Quarter, ViewDirection::UpsideDown, {384, 280, 136, 16, 32, 4}},
      {ZoomLevel::Quarter, ViewDirection::UpsideDown, {0, 0, 136, 16, 56, 3}},
      {ZoomLevel::Quarter, ViewDirection::RotatedLeft, {14, 2, 144, 16, 16, 2}},
      {ZoomLevel::Quarter, ViewDirection::RotatedRight, {280, 430, 144, 16, 8, 2}},
      {ZoomLevel::Quarter, ViewDirection::RotatedLeft, {0, 0, 144, 16, 288, 6}},
  };
  for (const Case& c : cases) CheckRegion(page, c.zoom, c.direction, c.region);
}

// The corner cases spelled out: where the page's corner pixels end up, and
// the grey levels of particular block counts.
TEST_P(BlitterTest, CornerPixelsAndBlockCounts) {
  TestPage page{1728, 64, std::vector<uint8_t>(216 * 64, 0xFF)};
  page.SetPixel(1727, 0, 0);  // top-right
  page.SetPixel(0, 63, 0);    // bottom-left
  page.Store();
  platform::MachineVram().reset();
  drawRegion(ZoomLevel::Full, ViewDirection::RotatedLeft, 0, 0, 0, 0, 64, 8, 1728, 64);
  EXPECT_EQ(VramIndex(0, 0), 0) << "top-right page pixel at displayed (0, 0)";
  EXPECT_EQ(VramIndex(1, 0), 8);
  platform::MachineVram().reset();
  drawRegion(ZoomLevel::Full, ViewDirection::RotatedRight, 0, 0, 0, 0, 64, 8, 1728, 64);
  EXPECT_EQ(VramIndex(0, 0), 0) << "bottom-left page pixel at displayed (0, 0)";
  EXPECT_EQ(VramIndex(0, 1), 8);

  // Blocks in the top-left corner: n white pixels in raster order.
  struct CountCase {
    ZoomLevel zoom;
    int whitePixels;
    int index;
  };
  const CountCase counts[] = {
      {ZoomLevel::Quarter, 0, 0},  {ZoomLevel::Quarter, 1, 0},  {ZoomLevel::Quarter, 2, 1},
      {ZoomLevel::Quarter, 15, 7}, {ZoomLevel::Quarter, 16, 8}, {ZoomLevel::Half, 1, 2},
      {ZoomLevel::Half, 3, 6},     {ZoomLevel::Half, 4, 8},     {ZoomLevel::Half, 0, 0},
  };
  for (const CountCase& c : counts) {
    TestPage block{1728, 32, std::vector<uint8_t>(216 * 32, 0)};
    const int f = testing::Factor(c.zoom);
    for (int i = 0; i < c.whitePixels; ++i) block.SetPixel(i % f, i / f, 1);
    block.Store();
    drawRegion(c.zoom, ViewDirection::Upright, 0, 0, 0, 0, 8, 1, 1728, 32);
    EXPECT_EQ(VramIndex(0, 0), c.index) << "zoom " << int(c.zoom) << ", " << c.whitePixels;
    EXPECT_EQ(VramIndex(1, 0), 0);
  }
}

// The filler rows at the bottom of the stored page come first upside down
// and turned right.
TEST_P(BlitterTest, FillRowsShowFirstUpsideDownAndTurnedRight) {
  TestPage page{1728, 64, std::vector<uint8_t>(216 * 64, 0xFF)};
  for (int row = 40; row < 64; ++row) {
    std::fill_n(page.bytes.begin() + row * 216, 216, row % 2 ? 0x00 : 0x55);
  }
  page.Store();
  drawRegion(ZoomLevel::Full, ViewDirection::UpsideDown, 0, 0, 0, 0, 8, 2, 1728, 64);
  EXPECT_EQ(platform::MachineVram().Plane(3)[0], 0x00) << "row 63 at the top";
  EXPECT_EQ(platform::MachineVram().Plane(3)[80], 0xAA) << "row 62, mirrored";
  drawRegion(ZoomLevel::Full, ViewDirection::RotatedRight, 0, 0, 0, 0, 8, 8, 1728, 64);
  // Columns are rows 63, 62, ... 56: the black rows give 0 bits, the dotted
  // rows their pixel of the output row.
  for (int y = 0; y < 8; ++y) {
    EXPECT_EQ(platform::MachineVram().Plane(3)[80 * y], y % 2 ? 0x55 : 0x00) << y;
  }
}

// A mapping failure in the middle of any member leaves through the
// recovery point, and the charger is off again.
TEST_P(BlitterTest, MappingFailureGoesToTheRecoveryPointWithTheChargerOff) {
  const TestPage& page = A4Page();
  for (ZoomLevel zoom : kZooms) {
    for (ViewDirection direction : kDirections) {
      SCOPED_TRACE(Describe(zoom, direction));
      // Storing the page maps once per row; the draw's second mapping fails.
      store::ClosePageStore();
      platform::MachineEms().reset(256, page.height + 2);
      ASSERT_EQ(store::OpenPageStore(store::kStorePageCount), 1);
      page.Store();
      const DisplayedSize size = DisplayedImageSize(zoom, direction, page.width, page.height);
      const int w = std::min(480, size.width), h = std::min(368, size.height);
      EXPECT_THROW(drawRegion(zoom, direction, 0, 0, 144, 16, w, h, page.width, page.height),
                   store::MappingFailure);
      EXPECT_FALSE(platform::MachineGrcg().enabled());
    }
  }
}

std::string KernelSetName(const ::testing::TestParamInfo<KernelSet>& info) {
  static const char* const kNames[] = {"Portable", "Baseline", "Avx2", "Avx2Gfni", "Avx512"};
  return kNames[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Kernels, BlitterTest,
                         ::testing::Values(KernelSet::Portable, KernelSet::Baseline,
                                           KernelSet::Avx2, KernelSet::Avx2Gfni, KernelSet::Avx512),
                         KernelSetName);

constexpr KernelSet kKernelSets[] = {KernelSet::Portable, KernelSet::Baseline, KernelSet::Avx2,
                                     KernelSet::Avx2Gfni, KernelSet::Avx512};

bool EverySet(KernelSet) {
  return true;
}
bool UpToAvx2(KernelSet set) {
  return set <= KernelSet::Avx2;
}

TEST(KernelSetSettingTest, NamesTheSetOrLeavesTheWidest) {
  ::unsetenv("QOB_BLIT_KERNELS");
  EXPECT_EQ(ReadKernelSetSetting(EverySet), KernelSet::Avx512);
  EXPECT_EQ(ReadKernelSetSetting(UpToAvx2), KernelSet::Avx2);
  for (KernelSet set : kKernelSets) {
    ::setenv("QOB_BLIT_KERNELS", KernelSetName(set), 1);
    EXPECT_EQ(ReadKernelSetSetting(EverySet), set) << KernelSetName(set);
  }
  ::unsetenv("QOB_BLIT_KERNELS");
}

// A value that names no set, and a set the processor cannot run, end the
// process with status 2 and a message that names the setting.
TEST(KernelSetSettingTest, BadValueEndsWithStatusTwoNamingTheSetting) {
  struct Case {
    const char* value;
    bool (*supported)(KernelSet);
    const char* message;
  };
  const Case cases[] = {
      {"sse9", EverySet, "bad setting QOB_BLIT_KERNELS: 'sse9' is not one of portable"},
      {"AVX2", EverySet, "bad setting QOB_BLIT_KERNELS: 'AVX2'"},
      {"", EverySet, "bad setting QOB_BLIT_KERNELS: '' is not one of"},
      {"avx512", UpToAvx2,
       "bad setting QOB_BLIT_KERNELS: this processor cannot run the avx512 kernels \\(it runs "
       "portable, baseline, avx2\\)"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          ::setenv("QOB_BLIT_KERNELS", c.value, 1);
          ReadKernelSetSetting(c.supported);
          std::exit(0);
        },
        ::testing::ExitedWithCode(2), c.message)
        << "'" << c.value << "'";
  }
}

// The viewer itself: a bad value stops it before it shows anything, and
// every set the processor runs shows the same screens, byte for byte: the
// sample page at every zoom and direction, and after scrolls that redraw
// strips on all four sides.
TEST(KernelSetViewerTest, EverySetShowsTheSameScreens) {
  ::setenv("QOB_BUILD_DIR", QOB_BUILD_DIR, 0);
  const std::string letter = std::string(QOB_SOURCE_DIR) + "/samples/letter.fax";
  faxtest::TempDirectory scratch;
  const e2e::ProcessResult bad =
      e2e::RunQob({letter}, ("shot:" + scratch.path() + "/bad.png").c_str(), scratch.path(),
                  {{"QOB_BLIT_KERNELS", "fastest"}});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("QOB_BLIT_KERNELS"), std::string::npos) << bad.err;
  EXPECT_FALSE(e2e::ReadShot(scratch.path() + "/bad.png").valid());

  std::vector<std::string> shots;
  std::string keys;
  for (const char* zoom : {"f1", "f2", "f3"}) {
    keys += std::string(" ") + zoom;
    for (int turn = 0; turn < 4; ++turn) {
      for (const char* scroll : {"", "hold:down+right:5", "hold:up:3", "hold:left:2"}) {
        shots.push_back(std::string(zoom) + "-" + std::to_string(turn) + "-" +
                        std::to_string(shots.size() % 4) + ".png");
        keys += std::string(" ") + scroll + " shot:" + scratch.path() + "/SET-" + shots.back();
      }
      keys += " f8";
    }
  }
  keys += " f10";
  const KernelSet widest = ReadKernelSetSetting();
  for (KernelSet set : kKernelSets) {
    if (!KernelSetSupported(set)) continue;
    std::string script = keys;
    for (size_t at; (at = script.find("SET-")) != std::string::npos;) {
      script.replace(at, 4, std::string(KernelSetName(set)) + "-");
    }
    const e2e::ProcessResult run = e2e::RunQob({letter}, script.c_str(), scratch.path(),
                                               {{"QOB_BLIT_KERNELS", KernelSetName(set)}});
    ASSERT_EQ(run.status, 0) << KernelSetName(set) << ": " << run.err;
  }
  for (KernelSet set : kKernelSets) {
    if (!KernelSetSupported(set) || set == widest) continue;
    for (const std::string& shot : shots) {
      const std::vector<uint8_t> expected =
          scratch.Read(std::string(KernelSetName(widest)) + "-" + shot);
      ASSERT_FALSE(expected.empty()) << shot;
      EXPECT_TRUE(scratch.Read(std::string(KernelSetName(set)) + "-" + shot) == expected)
          << KernelSetName(set) << " differs from " << KernelSetName(widest) << " in " << shot;
    }
  }
}

}  // namespace
}  // namespace qob::view
