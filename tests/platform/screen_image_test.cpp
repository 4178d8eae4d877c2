// The screen's place in a window of any size and its nearest-neighbour
// scaling: whole-number scales where they nearly fill the window, the
// largest fit elsewhere, bars around, and window pixels mapped back.
#include "platform/screen_image.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/machine.h"

namespace qob::platform {
namespace {

TEST(ScreenImageTest, PlacementKeepsTheAspectAndPrefersWholeScales) {
  struct Case {
    int width, height;
    ScreenPlacement expected;
  };
  const Case cases[] = {
      {640, 400, {0, 0, 640, 400}},
      {1280, 800, {0, 0, 1280, 800}},
      // A little larger than twice: twice, with thin bars.
      {1300, 830, {10, 15, 1280, 800}},
      // A maximised window on 1366 x 768 and full screen on 1920 x 1080:
      // the largest fit, as whole scales would leave half the screen empty.
      {1366, 749, {0 + (1366 - 1198) / 2, 0, 1198, 749}},
      {1920, 1080, {(1920 - 1728) / 2, 0, 1728, 1080}},
      // Smaller than the screen: scaled down to fit.
      {320, 400, {0, 100, 320, 200}},
      {0, 400, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const ScreenPlacement got = PlaceScreen(c.width, c.height);
    EXPECT_EQ(got.x, c.expected.x) << c.width << "x" << c.height;
    EXPECT_EQ(got.y, c.expected.y) << c.width << "x" << c.height;
    EXPECT_EQ(got.width, c.expected.width) << c.width << "x" << c.height;
    EXPECT_EQ(got.height, c.expected.height) << c.width << "x" << c.height;
  }
}

TEST(ScreenImageTest, FittingScaleLeavesRoomForTheWindowFrame) {
  EXPECT_EQ(FittingScale(1366, 768, 0, 0, 4), 1);
  EXPECT_EQ(FittingScale(1920, 1080, 10, 30, 4), 2);
  EXPECT_EQ(FittingScale(1280, 800, 0, 0, 4), 2);
  EXPECT_EQ(FittingScale(1280, 800, 2, 24, 4), 1);  // the title bar would not fit
  EXPECT_EQ(FittingScale(3840, 2160, 10, 30, 4), 4);
  EXPECT_EQ(FittingScale(7680, 4320, 10, 30, 4), 4);  // never above the largest asked
  EXPECT_EQ(FittingScale(300, 200, 0, 0, 4), 1);      // at least 1
}

TEST(ScreenImageTest, WindowPixelsMapBackToScreenPixels) {
  const ScreenPlacement doubled{0, 0, 1280, 800};
  EXPECT_EQ(ScreenPixelAt(doubled, 0, 0).x, 0);
  EXPECT_EQ(ScreenPixelAt(doubled, 1279, 799).x, 639);
  EXPECT_EQ(ScreenPixelAt(doubled, 1279, 799).y, 399);
  const ScreenPlacement barred{84, 0, 1198, 749};
  EXPECT_FALSE(OnScreen(ScreenPixelAt(barred, 83, 10)));  // on the bar
  EXPECT_EQ(ScreenPixelAt(barred, 83, 10).x, -1);
  EXPECT_TRUE(OnScreen(ScreenPixelAt(barred, 84, 748)));
  EXPECT_FALSE(OnScreen(ScreenPixelAt(barred, 84 + 1198, 10)));
  EXPECT_EQ(ScreenPixelAt(barred, 84 + 599, 374).x, 320);
}

TEST(ScreenImageTest, DrawsEachPixelsColourScaledWithBarsAround) {
  FreshMachine machine;
  Vram& vram = MachineVram();
  vram.SetShownPage(0);
  // Pixel (1, 0) index 5 (planes 0 and 2), pixel (639, 399) index 8.
  vram.Plane(0)[0] = 0x40;
  vram.Plane(2)[0] = 0x40;
  vram.Plane(3)[kPlaneBytes - 1] = 0x01;
  std::array<uint32_t, 16> colours;
  for (uint32_t i = 0; i < 16; ++i) colours[i] = 0x100 + i;
  ScreenImage image;
  for (const auto& [width, height] : {std::pair{1300, 830}, {1366, 749}, {640, 400}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    std::vector<uint32_t> pixels(size_t(width) * height, 0xDEAD);
    image.Draw(vram, colours, 0xBA5, pixels.data(), width * 4, width, height);
    const ScreenPlacement place = PlaceScreen(width, height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const ScreenPoint point = ScreenPixelAt(place, x, y);
        uint32_t expected = 0xBA5;
        if (OnScreen(point)) expected = 0x100 + uint32_t(vram.ShownPixelIndex(point.x, point.y));
        ASSERT_EQ(pixels[size_t(y) * width + x], expected) << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace qob::platform
