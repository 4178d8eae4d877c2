// The screen frame: the pixels of the bevel boxes, the icon panel, the menu
// with its key caps, labels and mark, the page frame and the EGC marker, and
// the two palettes.
#include "ui/frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pc98/key_codes.h"
#include "pc98/text.h"
#include "platform/codepage.h"
#include "platform/gfx.h"
#include "platform/grcg.h"
#include "platform/machine.h"
#include "support/pixel_drawing.h"
#include "ui/screen_probe.h"

namespace qob::ui {
namespace {

using testing::OffColour;
using testing::Pixel;
using testing::TextMismatches;

constexpr const char* kLabels[10] = {"等倍表示", "1/2 表示", "1/4 表示", "フル画面", "前　　頁",
                                     "次　　頁", "右 回 転", "左 回 転", "情　　報", "終　　了"};

constexpr uint8_t kDigitRows[10][8] = {
    {0x08, 0x18, 0x08, 0x08, 0x08, 0x08, 0x08, 0x1C},
    {0x3C, 0x42, 0x02, 0x04, 0x08, 0x10, 0x20, 0x7E},
    {0x3C, 0x42, 0x02, 0x1C, 0x02, 0x02, 0x42, 0x3C},
    {0x02, 0x06, 0x0A, 0x12, 0x22, 0x7F, 0x02, 0x02},
    {0x7E, 0x40, 0x40, 0x7C, 0x02, 0x02, 0x42, 0x3C},
    {0x3C, 0x42, 0x40, 0x7C, 0x42, 0x42, 0x42, 0x3C},
    {0x7E, 0x42, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10},
    {0x3C, 0x42, 0x42, 0x3C, 0x42, 0x42, 0x42, 0x3C},
    {0x3C, 0x42, 0x42, 0x42, 0x3E, 0x02, 0x42, 0x3C},
    {0x4E, 0x51, 0x51, 0x51, 0x51, 0x51, 0x51, 0x4E},
};

// The 8x8 digit at (x, y) over a face of colour `face`.
std::string DigitMismatches(int index, int x, int y, int face) {
  std::string off;
  for (int row = 0; row < 8; ++row) {
    for (int column = 0; column < 8; ++column) {
      const int want = (kDigitRows[index][row] << column) & 0x80 ? 8 : face;
      if (Pixel(x + column, y + row) != want) {
        off += std::to_string(x + column) + "," + std::to_string(y + row) + " ";
      }
    }
  }
  return off;
}

class Frame : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pc98::ReadAnkFontFromRom(); }

  platform::FreshMachine machine_;
};

TEST_F(Frame, TheLayoutOfTheNormalScreen) {
  DrawScreenFrame(EgcUse::Off);
  const ScreenLayout& l = CurrentScreenLayout();
  EXPECT_EQ(l.screenWidth, 640);
  EXPECT_EQ(l.screenHeight, 400);
  EXPECT_EQ(l.bytesPerLine, 80);
  auto same = [](const Rect& r, int x, int y, int w, int h) {
    return r.x == x && r.y == y && r.width == w && r.height == h;
  };
  EXPECT_TRUE(same(l.iconPanel, 0, 0, 128, 48));
  EXPECT_TRUE(same(l.menuPanel, 0, 48, 128, 352));
  EXPECT_TRUE(same(l.pageFrame, 128, 0, 512, 400));
  EXPECT_TRUE(same(l.pageWindow, 144, 16, 480, 368));
  EXPECT_EQ(platform::MachineVram().shownPage(), 0);
  EXPECT_FALSE(platform::MachineGrcg().enabled());
  EXPECT_EQ(OffColour(144, 16, 480, 368, 0), "") << "the page window is black";
}

TEST_F(Frame, FullScreenPageWindow) {
  DrawScreenFrame(EgcUse::Off);
  SetPageFrame(Rect{0, 0, 640, 400});
  DrawPageFrame();
  const Rect& w = CurrentScreenLayout().pageWindow;
  EXPECT_EQ(w.x, 16);
  EXPECT_EQ(w.y, 16);
  EXPECT_EQ(w.width, 608);
  EXPECT_EQ(w.height, 368);
  EXPECT_EQ(OffColour(16, 16, 608, 368, 0), "");
  EXPECT_EQ(OffColour(0, 0, 8, 400, 11), "") << "the frame's face covers the panels";
}

// Each band of a bevel box is filled completely in its colour: raised left
// 12, right 10, top 13, bottom 9; sunken the other way round.
TEST_F(Frame, BevelBoxBandsAndFace) {
  struct Case {
    BevelStyle style;
    int thickness;
    int left, right, top, bottom;
  };
  constexpr BevelStyle kRaised = BevelStyle::Raised;
  constexpr BevelStyle kSunken = BevelStyle::Sunken;
  const Case cases[] = {{kRaised, 4, 12, 10, 13, 9},
                        {kSunken, 4, 10, 12, 9, 13},
                        {kRaised, 1, 12, 10, 13, 9},
                        {kSunken, 7, 10, 12, 9, 13}};
  for (const Case& c : cases) {
    platform::FreshMachine machine;
    platform::gfx::SetColour(3);
    platform::gfx::FillRectangle(0, 0, 639, 399);
    const int x = 101, y = 50, w = 90, h = 70, t = c.thickness;
    DrawBevelBox(c.style, x, y, w, h, t, 14);
    const int right = x + w - 1, bottom = y + h - 1;
    SCOPED_TRACE("style " + std::to_string(int(c.style)) + " thickness " + std::to_string(t));
    // Nothing of the background is left inside, nothing outside is touched.
    for (int py = y; py <= bottom; ++py) {
      for (int px = x; px <= right; ++px) ASSERT_NE(Pixel(px, py), 3) << px << "," << py;
    }
    EXPECT_EQ(OffColour(x - 1, y - 1, w + 2, 1, 3), "");
    EXPECT_EQ(OffColour(x - 1, bottom + 1, w + 2, 1, 3), "");
    EXPECT_EQ(OffColour(x - 1, y, 1, h, 3), "");
    EXPECT_EQ(OffColour(right + 1, y, 1, h, 3), "");
    // The middle of each band, away from the corner diagonals.
    EXPECT_EQ(OffColour(x, y + t + 1, t + 1, h - 2 * t - 2, c.left), "");
    EXPECT_EQ(OffColour(right - t, y + t + 1, t + 1, h - 2 * t - 2, c.right), "");
    EXPECT_EQ(OffColour(x + t + 1, y, w - 2 * t - 2, t + 1, c.top), "");
    EXPECT_EQ(OffColour(x + t + 1, bottom - t, w - 2 * t - 2, t + 1, c.bottom), "");
    // The face.
    EXPECT_EQ(OffColour(x + t + 1, y + t + 1, w - 2 * t - 2, h - 2 * t - 2, 14), "");
  }
}

// Bevel boxes of every style, thickness, fill and size, at every x mod 8
// and over the screen's edges, paint what the same box drawn pixel by pixel
// paints.
TEST_F(Frame, BevelBoxesPaintWhatPixelByPixelDrawingPaints) {
  const auto pattern = [] {
    platform::Vram& vram = platform::MachineVram();
    for (int p = 0; p < platform::kPlaneCount; ++p) {
      for (int i = 0; i < platform::kPlaneBytes; ++i) vram.Plane(p)[i] = uint8_t(i * 29 + p * 71);
    }
  };
  int n = 0;
  for (const int thickness : {0, 1, 2, 3, 4, 7, 12}) {
    for (const int width : {1, 2, 5, 16, 24, 28, 61, 128, 496}) {
      for (const int height : {1, 3, 16, 24, 48, 352, 384}) {
        const BevelStyle style = n % 2 == 0 ? BevelStyle::Raised : BevelStyle::Sunken;
        const int fill = n % 3 == 0 ? -1 : (n % 3 == 1 ? 11 : 14);
        const int x = n % 5 == 0 ? 640 - width / 2 : (n * 37) % 600 - 4;
        const int y = n % 7 == 0 ? 400 - height / 2 : (n * 53) % 380 - 6;
        ++n;
        platform::FreshMachine reference;
        pattern();
        pixeldrawing::BevelBox(int(style), x, y, width, height, thickness, fill);
        const platform::Vram expected = platform::MachineVram();
        platform::FreshMachine ours;
        pattern();
        DrawBevelBox(style, x, y, width, height, thickness, fill);
        for (int p = 0; p < platform::kPlaneCount; ++p) {
          ASSERT_EQ(std::memcmp(platform::MachineVram().Plane(p), expected.Plane(p),
                                size_t(platform::kPlaneBytes)),
                    0)
              << "box " << x << "," << y << " " << width << "x" << height << " thickness "
              << thickness << " style " << int(style) << " fill " << fill << " plane " << p;
        }
      }
    }
  }
}

TEST_F(Frame, BevelBoxWithoutFillLeavesTheFace) {
  platform::gfx::SetColour(5);
  platform::gfx::FillRectangle(0, 0, 639, 399);
  DrawBevelBox(BevelStyle::Sunken, 200, 200, 40, 30, 3, -1);
  EXPECT_EQ(OffColour(204, 204, 32, 22, 5), "");
}

TEST_F(Frame, IconPanelLettersWithTheirShadow) {
  DrawScreenFrame(EgcUse::Off);
  // The letter F in ink 8 at (20, 17): its top bar is row 0 = 7FFEh.
  EXPECT_EQ(OffColour(21, 17, 14, 1, 8), "");
  EXPECT_EQ(Pixel(20, 17), 11);
  // Its shadow in colour 1 shows below and right of the letter: row 15 of the
  // shadow (7F00h at (22, 33)) lies under the face's bottom row of the letter.
  EXPECT_EQ(OffColour(23, 33, 7, 1, 1), "");
  // The sunken box of each letter: top edge colour 9, face 11.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Pixel(14 + 36 * i + 5, 11), 9) << i;
    EXPECT_EQ(Pixel(14 + 36 * i + 2, 13), 11) << i;
  }
}

TEST_F(Frame, MenuTitleKeyCapsAndLabels) {
  DrawScreenFrame(EgcUse::Off);
  EXPECT_EQ(TextMismatches(40, 64, platform::Sjis("表  示"), 8, 15), "");
  EXPECT_EQ(OffColour(15, 63, 25, 18, 15), "") << "title bar left of the text";
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE("entry " + std::to_string(i + 1));
    const int top = 91 + 29 * i;
    // The key cap, a raised 16x16 box at (20, top + 4), its 12x12 face from
    // (22, top + 6), the digit at (24, top + 8).
    const int cap = top + 4;
    EXPECT_EQ(Pixel(20, cap + 8), 12);
    EXPECT_EQ(Pixel(35, cap + 8), 10);
    EXPECT_EQ(Pixel(28, cap), 13);
    EXPECT_EQ(Pixel(28, cap + 15), 9);
    EXPECT_EQ(OffColour(22, cap + 2, 12, 2, 11), "");
    EXPECT_EQ(OffColour(22, cap + 2, 2, 12, 11), "");
    EXPECT_EQ(DigitMismatches(i, 24, cap + 4, 11), "");
    // The label, ink 8 on the button colour 14.
    EXPECT_EQ(TextMismatches(44, top + 4, platform::Sjis(kLabels[i]), 8, 14), "");
    EXPECT_EQ(Pixel(44 + 64, top + 10), 14) << "the button continues right of the label";
    // The entry's sunken button: top edge 9 at row top.
    EXPECT_EQ(Pixel(60, top), 9);
  }
}

TEST_F(Frame, MarkingAnEntryPaintsItsSquareOnly) {
  DrawScreenFrame(EgcUse::Off);
  const auto before = testing::PlaneSnapshot();
  MarkMenuEntry(pc98::kZoomQuarter, MenuMark::On);
  const int cap = 91 + 29 * 2 + 4;
  // The 10x10 square at (23, cap + 3) in colour 15 under the digit 3.
  EXPECT_EQ(DigitMismatches(2, 24, cap + 4, 15), "");
  EXPECT_EQ(OffColour(23, cap + 3, 10, 1, 15), "");
  EXPECT_EQ(OffColour(23, cap + 12, 10, 1, 15), "");
  EXPECT_EQ(OffColour(22, cap + 2, 1, 12, 11), "") << "the face's outer ring stays";
  for (int i : {0, 1, 3, 9}) {
    EXPECT_EQ(DigitMismatches(i, 24, 91 + 29 * i + 8, 11), "") << "entry " << i + 1;
  }
  MarkMenuEntry(pc98::kZoomQuarter, MenuMark::Off);
  EXPECT_EQ(testing::PlaneSnapshot(), before) << "unmarking restores the key cap";
}

TEST_F(Frame, TheEgcMarkerOnlyWithTheEgc) {
  DrawScreenFrame(EgcUse::Off);
  const auto without = testing::PlaneSnapshot();
  EXPECT_EQ(OffColour(614, 358, 8, 16, 0), "");

  platform::FreshMachine machine;
  DrawScreenFrame(EgcUse::On);
  EXPECT_EQ(TextMismatches(614, 358, "*", 15, 0), "");
  EXPECT_NE(OffColour(614, 358, 8, 16, 0), "") << "the font has a '*'";
  // Apart from that cell the frame is the same.
  platform::gfx::SetColour(0);
  platform::gfx::FillRectangle(614, 358, 621, 373);
  EXPECT_EQ(testing::PlaneSnapshot(), without);
}

TEST_F(Frame, Palettes) {
  const platform::Palette& d = DefaultPalette();
  const platform::Palette& m = MonoPalette();
  const int defaults[16][3] = {{0, 0, 0},    {1, 1, 1},    {2, 2, 2},    {4, 4, 4},
                               {6, 6, 6},    {8, 8, 8},    {10, 10, 10}, {12, 12, 12},
                               {15, 15, 15}, {5, 5, 5},    {6, 6, 6},    {8, 8, 8},
                               {10, 10, 10}, {11, 11, 11}, {6, 6, 10},   {12, 6, 6}};
  const int mono[16][3] = {{0, 0, 0},    {0, 0, 0},   {0, 0, 15},  {15, 0, 0},
                           {15, 0, 15},  {0, 15, 0},  {0, 15, 15}, {15, 15, 0},
                           {15, 15, 15}, {15, 0, 0},  {15, 0, 15}, {0, 15, 0},
                           {0, 15, 15},  {15, 15, 0}, {0, 15, 0},  {0, 0, 15}};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(d[i].red, defaults[i][0]) << i;
    EXPECT_EQ(d[i].green, defaults[i][1]) << i;
    EXPECT_EQ(d[i].blue, defaults[i][2]) << i;
    EXPECT_EQ(m[i].red, mono[i][0]) << i;
    EXPECT_EQ(m[i].green, mono[i][1]) << i;
    EXPECT_EQ(m[i].blue, mono[i][2]) << i;
  }
}

}  // namespace
}  // namespace qob::ui
