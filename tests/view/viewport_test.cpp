// The layout of a view, the scroll steps and their limits, and scrolling: after
// any sequence of steps the screen is what a fresh layout at the new position
// draws, by bytes or through the EGC, in both scroll modes.
#include "view/viewport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "view/page_fixture.h"
#include "view/scroll_engine.h"

namespace qob::view {
namespace {

using pc98::kKeyDown;
using pc98::kKeyLeft;
using pc98::kKeyRight;
using pc98::kKeyUp;

constexpr ui::Rect kNormalWindow{144, 16, 480, 368};
constexpr ui::Rect kFullScreenWindow{16, 16, 608, 368};

constexpr ViewDirection kDirections[] = {ViewDirection::Upright, ViewDirection::RotatedLeft,
                                         ViewDirection::UpsideDown, ViewDirection::RotatedRight};
constexpr ZoomLevel kZooms[] = {ZoomLevel::Full, ZoomLevel::Half, ZoomLevel::Quarter};

class ViewportTest : public testing::PageStoreFixture {
 protected:
  static ViewState StateFor(ZoomLevel zoom, ViewDirection direction, int W, int H,
                            ui::Rect window = kNormalWindow) {
    ViewState state;
    state.zoom = zoom;
    state.direction = direction;
    state.window = window;
    state.pageWidth = int16_t(W);
    state.pageHeight = int16_t(H);
    return state;
  }
};

// Layouts: centring (horizontally on a multiple of 8, vertically not), the
// limits, and the windows of both layouts.
TEST_F(ViewportTest, PrepareViewCentresAndLimits) {
  struct Case {
    ZoomLevel zoom;
    ViewDirection direction;
    int W, H;
    ui::Rect window;
    int drawX, drawY, drawW, drawH, maxX, maxY;
  };
  const Case cases[] = {
      {ZoomLevel::Quarter, ViewDirection::Upright, 1728, 1152, kNormalWindow, 168, 56, 432, 288, 0,
       0},
      {ZoomLevel::Quarter, ViewDirection::Upright, 1728, 1152, kFullScreenWindow, 104, 56, 432, 288,
       0, 0},
      {ZoomLevel::Quarter, ViewDirection::Upright, 1728, 1184, kNormalWindow, 168, 52, 432, 296, 0,
       0},
      {ZoomLevel::Quarter, ViewDirection::Upright, 2048, 1504, kNormalWindow, 144, 16, 480, 368, 32,
       8},
      {ZoomLevel::Full, ViewDirection::Upright, 1728, 1152, kNormalWindow, 144, 16, 480, 368, 1248,
       784},
      {ZoomLevel::Full, ViewDirection::RotatedLeft, 1728, 1152, kNormalWindow, 144, 16, 480, 368,
       672, 1360},
      {ZoomLevel::Half, ViewDirection::RotatedRight, 1728, 800, kNormalWindow, 144 + 40, 16, 400,
       368, 0, 496},
      {ZoomLevel::Quarter, ViewDirection::RotatedLeft, 1728, 1152, kFullScreenWindow, 16 + 160, 16,
       288, 368, 0, 64},
      // (480 - 296) / 2 = 92 rounds down to 88.
      {ZoomLevel::Quarter, ViewDirection::RotatedRight, 1728, 1184, kNormalWindow, 144 + 88, 16,
       296, 368, 0, 64},
  };
  for (const Case& c : cases) {
    ViewState state = StateFor(c.zoom, c.direction, c.W, c.H, c.window);
    prepareView(state);
    SCOPED_TRACE(::testing::Message()
                 << "zoom " << int(c.zoom) << " direction " << int(c.direction) << " H " << c.H);
    EXPECT_EQ(state.drawX, c.drawX);
    EXPECT_EQ(state.drawY, c.drawY);
    EXPECT_EQ(state.drawW, c.drawW);
    EXPECT_EQ(state.drawH, c.drawH);
    EXPECT_EQ(state.maxX, c.maxX);
    EXPECT_EQ(state.maxY, c.maxY);
    // Around a smaller image the window is filled, its border too: black at
    // Full, mid grey reduced.
    const int fill = c.zoom == ZoomLevel::Full ? 0 : 11;
    if (state.drawX > c.window.x) {
      EXPECT_EQ(testing::VramIndex(c.window.x, c.window.y + 100), fill);
      EXPECT_EQ(testing::VramIndex(state.drawX - 1, state.drawY), fill);
      EXPECT_EQ(testing::VramIndex(state.drawX + state.drawW, state.drawY), fill);
    }
    if (state.drawY > c.window.y) {
      EXPECT_EQ(testing::VramIndex(state.drawX, c.window.y), fill);
      EXPECT_EQ(testing::VramIndex(state.drawX, state.drawY - 1), fill);
      EXPECT_EQ(testing::VramIndex(state.drawX, c.window.y + c.window.height - 1), fill);
    }
  }
}

// The scroll pair of a zoom is kept across layouts, clamped to the new
// limits, and reset when the zoom is entered in another direction.
TEST_F(ViewportTest, ScrollPositionsSurviveUntilTheDirectionChanges) {
  ViewState state = StateFor(ZoomLevel::Half, ViewDirection::Upright, 2048, 1504);
  prepareView(state);
  state.scrollX[1] = 544;  // the Half limits in the normal window: 1024 - 480
  state.scrollY[1] = 384;  // and 752 - 368
  prepareView(state);
  EXPECT_EQ(state.scrollX[1], 544);
  // Full screen: the wider window lowers the horizontal limit.
  state.window = kFullScreenWindow;
  prepareView(state);
  EXPECT_EQ(state.scrollX[1], 1024 - 608);
  EXPECT_EQ(state.scrollY[1], 384);
  // The next page is shorter: the position is clamped to its limits.
  state.pageHeight = 1152;
  prepareView(state);
  EXPECT_EQ(state.maxY, 576 - 368);
  EXPECT_EQ(state.scrollY[1], 576 - 368);
  // Another zoom keeps its own pair; the Half pair stays.
  state.zoom = ZoomLevel::Quarter;
  prepareView(state);
  EXPECT_EQ(state.scrollY[1], 576 - 368);
  // Turning at Half resets the Half pair; turning back resets it again.
  state.zoom = ZoomLevel::Half;
  state.direction = ViewDirection::RotatedLeft;
  prepareView(state);
  EXPECT_EQ(state.scrollX[1], 0);
  EXPECT_EQ(state.scrollY[1], 0);
  state.scrollY[1] = 64;
  state.direction = ViewDirection::Upright;
  prepareView(state);
  EXPECT_EQ(state.scrollY[1], 0);
}

TEST_F(ViewportTest, StepScrollStopsAtTheLimits) {
  struct Case {
    int step;
    int16_t x, y, maxX, maxY;
    pc98::KeyCode arrow;
    int moved;
    int16_t newX, newY;
  };
  const Case cases[] = {
      {32, 0, 768, 1248, 784, kKeyDown, 16, 0, 784},
      {32, 0, 784, 1248, 784, kKeyDown, 0, 0, 784},
      {16, 0, 0, 0, 8, kKeyDown, 8, 0, 8},
      {16, 0, 8, 0, 8, kKeyUp, 8, 0, 0},
      {16, 0, 0, 0, 8, kKeyUp, 0, 0, 0},
      {8, 40, 0, 48, 0, kKeyRight, 8, 48, 0},
      {8, 48, 0, 48, 0, kKeyRight, 0, 48, 0},
      {32, 24, 0, 48, 0, kKeyLeft, 24, 0, 0},
      {32, 0, 0, 0, 0, kKeyLeft, 0, 0, 0},
      {16, 0, 0, 0, 0, pc98::kKeyHome, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ViewState state;
    state.scroll.step = int16_t(c.step);
    state.zoom = ZoomLevel::Half;
    state.scrollX[1] = c.x;
    state.scrollY[1] = c.y;
    state.maxX = c.maxX;
    state.maxY = c.maxY;
    EXPECT_EQ(stepScroll(state, c.arrow), c.moved) << c.step << " " << c.x << "," << c.y;
    EXPECT_EQ(state.scrollX[1], c.newX);
    EXPECT_EQ(state.scrollY[1], c.newY);
    EXPECT_EQ(state.scrollX[0], 0);
  }
}

// Every zoom and direction, both scroll modes, with and without the EGC, in
// both windows: after each step of a walk over the page the screen equals a
// fresh layout at the new position. The walks start at the top-left and at
// the bottom-right corner, so that they run into every limit.
TEST_F(ViewportTest, ScrollingMatchesAFreshDrawingAfterEveryStep) {
  struct PageCase {
    int W, H;
    uint32_t seed;
  };
  for (const PageCase& p : {PageCase{1728, 1152, 3}, PageCase{2048, 1504, 4}}) {
    const testing::TestPage page = testing::MakeRandomPage(p.W, p.H, p.seed);
    page.Store();
    std::mt19937 random(p.seed);
    for (ZoomLevel zoom : kZooms) {
      for (ViewDirection direction : kDirections) {
        for (int mode = 0; mode < 2; ++mode) {
          for (int egc = 0; egc < 2; ++egc) {
            const bool fromEnd = random() % 2;
            const ui::Rect window = random() % 2 ? kNormalWindow : kFullScreenWindow;
            const ScrollSettings scroll{int16_t(8 << (random() % 3)), ScrollMode(mode),
                                        ui::EgcUse(egc)};
            SCOPED_TRACE(::testing::Message()
                         << "W " << p.W << " zoom " << int(zoom) << " direction " << int(direction)
                         << " mode " << mode << " egc " << egc << " step " << scroll.step
                         << " window x " << window.x << (fromEnd ? " from the end" : ""));
            platform::MachineVram().reset();
            ViewState state = StateFor(zoom, direction, p.W, p.H, window);
            state.scroll = scroll;
            state.scrollDirection[size_t(zoom)] = int16_t(direction);
            state.scrollX[size_t(zoom)] = fromEnd ? 30000 : 0;
            state.scrollY[size_t(zoom)] = fromEnd ? 30000 : 0;
            prepareView(state);
            for (int run = 0; run < 5; ++run) {
              static constexpr pc98::KeyCode kArrows[] = {kKeyUp, kKeyLeft, kKeyRight, kKeyDown};
              const pc98::KeyCode arrow = kArrows[random() % 4];
              for (int repeat = 1 + int(random() % 3); repeat > 0; --repeat) {
                const int moved = stepScroll(state, arrow);
                if (moved == 0) continue;
                ScrollEngine::scroll(state, arrow, moved);
                const platform::Vram scrolled = platform::MachineVram();
                prepareView(state);
                const platform::Vram fresh = platform::MachineVram();
                for (int plane = 0; plane < platform::kPlaneCount; ++plane) {
                  ASSERT_EQ(
                      std::memcmp(scrolled.Plane(plane), fresh.Plane(plane), platform::kPlaneBytes),
                      0)
                      << "plane " << plane << " after arrow " << std::hex << arrow << std::dec
                      << " to " << state.scrollX[size_t(zoom)] << ","
                      << state.scrollY[size_t(zoom)];
                }
              }
            }
            EXPECT_FALSE(platform::MachineGrcg().enabled());
            EXPECT_FALSE(platform::MachineEgc().active());
          }
        }
      }
    }
  }
}

// The two VRAM moves agree with each other and with the picture moved pixel
// by pixel, for every direction and distance the steps use.
TEST_F(ViewportTest, ByteAndEgcMovesShiftThePicture) {
  struct Area {
    int x, y, width, height;
  };
  for (const Area& a : {Area{144, 16, 480, 368}, Area{168, 56, 432, 288}, Area{104, 20, 432, 100},
                        Area{16, 16, 608, 368}, Area{184, 16, 400, 368}}) {
    for (VramMove move : {VramMove::Up, VramMove::Down, VramMove::Left, VramMove::Right}) {
      for (int distance : {8, 16, 24, 32}) {
        SCOPED_TRACE(::testing::Message() << "area x " << a.x << " width " << a.width << " move "
                                          << int(move) << " by " << distance);
        ScribbleVram(uint32_t(a.x + distance));
        const platform::Vram before = platform::MachineVram();
        MoveAreaBytes(a.x, a.y, a.width, a.height, move, distance);
        const platform::Vram bytes = platform::MachineVram();
        platform::MachineVram() = before;
        MoveAreaEgc(a.x, a.y, a.width, a.height, move, distance);
        EXPECT_FALSE(platform::MachineEgc().active());
        EXPECT_FALSE(platform::MachineGrcg().enabled());
        // Moves are whole bytes: each byte of each plane comes from the
        // byte the distance away, or keeps its value in the uncovered strip
        // and outside the area.
        int mismatches = 0;
        for (int p = 0; p < platform::kPlaneCount; ++p) {
          for (int y = 0; y < platform::kScreenHeight && mismatches < 4; ++y) {
            for (int b = 0; b < platform::kBytesPerLine && mismatches < 4; ++b) {
              const int x = 8 * b;
              int fromB = b, fromY = y;
              const bool inside = x >= a.x && x < a.x + a.width && y >= a.y && y < a.y + a.height;
              if (inside) {
                if (move == VramMove::Up) fromY = y + distance;
                if (move == VramMove::Down) fromY = y - distance;
                if (move == VramMove::Left) fromB = b + distance / 8;
                if (move == VramMove::Right) fromB = b - distance / 8;
                if (8 * fromB < a.x || 8 * fromB >= a.x + a.width || fromY < a.y ||
                    fromY >= a.y + a.height) {
                  fromB = b;
                  fromY = y;
                }
              }
              const int at = y * platform::kBytesPerLine + b;
              const int expected = before.Plane(p)[fromY * platform::kBytesPerLine + fromB];
              const int egcResult = platform::MachineVram().Plane(p)[at];
              const int byteResult = bytes.Plane(p)[at];
              if (egcResult != expected || byteResult != expected) {
                ++mismatches;
                ADD_FAILURE() << "plane " << p << " byte (" << b << ", " << y << ") egc "
                              << egcResult << " bytes " << byteResult << " expected " << expected;
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace qob::view
