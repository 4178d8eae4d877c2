// The graphics library's pixels: colours over the planes, inclusive lines and
// rectangles, filled four-point polygons with their boundary, clipping, pages.
#include "platform/gfx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/machine.h"
#include "support/pixel_drawing.h"

namespace qob::platform::gfx {
namespace {

// The drawing calls take no machine argument and the checks read MachineVram(), so a test's steps
// share one state. Tests that count pixels start each drawing from a new FreshMachine or a
// ResetMachine(), or the counts would include earlier drawings.
class GfxTest : public ::testing::Test {
 protected:
  FreshMachine machine_;

  int At(int x, int y) const { return MachineVram().PixelIndex(x, y); }
  // The pixels of the drawing page that are not colour 0.
  std::vector<std::pair<int, int>> Painted() const {
    // Gathers distinct pixels row by row, so a pixel painted twice counts once, and painting in
    // colour 0 does not show up here.
    std::vector<std::pair<int, int>> painted;
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        if (At(x, y) != 0) painted.emplace_back(x, y);
      }
    }
    return painted;
  }
};

TEST_F(GfxTest, ColourSetsEachPlaneFromItsBitAndClearsTheOthers) {
  for (int colour = 0; colour < 16; ++colour) {
    // Colour 15 first sets all four planes under the span, so a plane whose colour bit is 0 has to
    // be actively cleared: colour 5 must clear planes 1 and 3.
    SetColour(15);
    FillRectangle(0, 0, 15, 0);
    SetColour(colour);
    FillRectangle(3, 0, 12, 0);
    EXPECT_EQ(At(3, 0), colour);
    EXPECT_EQ(At(12, 0), colour);
    EXPECT_EQ(At(2, 0), 15);
    EXPECT_EQ(At(13, 0), 15);
  }
  // Plane bytes by hand: colour 5 over pixels 3-12 of row 0.
  SetColour(0);
  // The loop leaves colour 15 on both sides of the span. Without this wipe the bytes below would
  // hold those pixels' bits too.
  FillRectangle(0, 0, 15, 0);
  SetColour(5);
  FillRectangle(3, 0, 12, 0);
  const Vram& vram = MachineVram();
  // The leftmost pixel is the top bit of its byte, so pixels 3-7 give 0x1F and pixels 8-12 give
  // 0xF8. Colour 5 is binary 0101, which puts those bits in planes 0 and 2 and leaves planes 1 and
  // 3 empty.
  EXPECT_EQ(vram.Plane(0)[0], 0x1F);
  EXPECT_EQ(vram.Plane(0)[1], 0xF8);
  EXPECT_EQ(vram.Plane(1)[0], 0x00);
  EXPECT_EQ(vram.Plane(2)[1], 0xF8);
  EXPECT_EQ(vram.Plane(3)[0], 0x00);
}

TEST_F(GfxTest, LinesIncludeBothEndPointsAndMoveThePen) {
  struct Case {
    int x1, y1, x2, y2;
    // A line has one pixel per step along its longer axis, plus one: (100,50)-(110,53) gives
    // max(10, 3) + 1 = 11.
    size_t pixels;
  };
  const Case cases[] = {
      {10, 10, 20, 10, 11}, {20, 10, 10, 10, 11}, {5, 5, 5, 9, 5},        {0, 0, 7, 7, 8},
      {7, 0, 0, 7, 8},      {30, 30, 30, 30, 1},  {100, 50, 110, 53, 11}, {2, 1, 5, 20, 20},
  };
  for (const Case& c : cases) {
    FreshMachine machine;
    SetColour(8);
    MoveTo(c.x1, c.y1);
    LineTo(c.x2, c.y2);
    EXPECT_EQ(At(c.x1, c.y1), 8);
    EXPECT_EQ(At(c.x2, c.y2), 8);
    EXPECT_EQ(Painted().size(), c.pixels) << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2;
    for (auto [x, y] : Painted()) {
      // Every pixel lies within the line's bounding box and next to the line.
      EXPECT_GE(x, std::min(c.x1, c.x2));
      EXPECT_LE(x, std::max(c.x1, c.x2));
      const double dx = c.x2 - c.x1, dy = c.y2 - c.y1;
      const double length = std::hypot(dx, dy);
      // The cross product divided by the length is the pixel's perpendicular distance from the
      // ideal line. On (100,50)-(110,53), the pixel (105,52) gives |15 - 20| / 10.44, about 0.48.
      // A single-point line has length 0 and is left to the bounding box check.
      if (length > 0) {
        EXPECT_LE(std::abs(dy * (x - c.x1) - dx * (y - c.y1)) / length, 0.75);
      }
    }
  }
  // The pen stays at the end point: the next line continues from there.
  ResetMachine();
  SetColour(1);
  MoveTo(0, 0);
  LineTo(4, 0);
  LineTo(4, 4);
  // Each line has 5 pixels and they share the corner (4,0), so 5 + 5 - 1 = 9.
  EXPECT_EQ(Painted().size(), 9u);
  EXPECT_EQ(At(4, 4), 1);
}

TEST_F(GfxTest, RectanglesAreInclusiveOfTheirCorners) {
  SetColour(9);
  FillRectangle(17, 3, 10, 1);  // corners in either order
  EXPECT_EQ(Painted().size(), 8u * 3u);
  EXPECT_EQ(At(10, 1), 9);
  EXPECT_EQ(At(17, 3), 9);
  EXPECT_EQ(At(18, 3), 0);
  ResetMachine();
  SetColour(12);
  RectangleOutline(100, 200, 109, 204);
  // Two full rows of 10 pixels, plus both sides of the 3 rows between them; the corners belong to
  // the rows and are counted once.
  EXPECT_EQ(Painted().size(), 2u * 10u + 2u * 3u);
  EXPECT_EQ(At(100, 200), 12);
  EXPECT_EQ(At(109, 204), 12);
  EXPECT_EQ(At(101, 201), 0);
}

TEST_F(GfxTest, DrawingIsClippedToTheScreen) {
  SetColour(15);
  FillRectangle(-50, -50, 700, 500);
  EXPECT_EQ(Painted().size(), static_cast<size_t>(kScreenWidth * kScreenHeight));
  ResetMachine();
  SetColour(3);
  MoveTo(-100, 399);
  LineTo(10000, 399);
  // The ends are 4,000,000,000 apart, more than a 32-bit int holds, so clipping must not depend on
  // a plain int difference.
  MoveTo(639, -2000000000);
  LineTo(639, 2000000000);
  // All four sides lie off the screen, so this outline must leave no pixel. The check at
  // (320,389), one row above the polygon's top edge, would also catch it being filled.
  RectangleOutline(-10, -10, 650, 410);
  const int x[4] = {-300, 900, 900, -300};
  const int y[4] = {390, 390, 600, 600};
  FillPolygon4(x, y);
  EXPECT_EQ(At(0, 399), 3);
  EXPECT_EQ(At(639, 0), 3);
  EXPECT_EQ(At(320, 395), 3);
  EXPECT_EQ(At(320, 389), 0);
}

// Whether (px, py) lies in the closed polygon (inside or on an edge).
bool InClosedPolygon(const int (&x)[4], const int (&y)[4], double px, double py) {
  bool inside = false;
  for (int i = 0, j = 3; i < 4; j = i++) {
    const double ax = x[j], ay = y[j], bx = x[i], by = y[i];
    // Zero when the point is on the edge's infinite line; the range test then limits that to the
    // edge itself. A zero-length edge matches just its own point.
    const double cross = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    const bool between = std::min(ax, bx) <= px && px <= std::max(ax, bx) &&
                         std::min(ay, by) <= py && py <= std::max(ay, by);
    if (std::abs(cross) < 1e-9 && between) return true;  // on the edge
    // Comparing with > on both ends counts a corner at the ray's height consistently, and skips
    // horizontal edges, so by - ay is never 0 in the division.
    if ((ay > py) != (by > py) && px < ax + (py - ay) * (bx - ax) / (by - ay)) inside = !inside;
  }
  return inside;
}

// Returns 0 for points inside or on an edge, otherwise the distance to the nearest edge segment.
double DistanceToPolygon(const int (&x)[4], const int (&y)[4], double px, double py) {
  if (InClosedPolygon(x, y, px, py)) return 0;
  double best = 1e9;
  for (int i = 0, j = 3; i < 4; j = i++) {
    const double ax = x[j], ay = y[j], dx = x[i] - ax, dy = y[i] - ay;
    const double length2 = dx * dx + dy * dy;
    // Position of the nearest point along the edge, 0 at its start and 1 at its end. Clamping
    // keeps it on the segment: for (10,10)-(50,10) and the point (60,10), 1.25 becomes 1 and the
    // distance is 10. A zero-length edge uses its corner.
    double t = length2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    best = std::min(best, std::hypot(px - ax - t * dx, py - ay - t * dy));
  }
  return best;
}

TEST_F(GfxTest, PolygonCoversItsInsideAndBoundaryAndNothingFurther) {
  // The four bands of a bevel box (x, y, w, h, thickness t) as the frame draws
  // them, several degenerate shapes, and a concave one.
  struct Case {
    const char* name;
    int x[4], y[4];
  };
  auto bands = [](int x, int y, int w, int h, int t) {
    // The far corner is inclusive: the box at 0,0 of 128 by 48 has r = 127 and b = 47.
    const int r = x + w - 1, b = y + h - 1;
    return std::vector<Case>{
        {"left", {x, x, x + t, x + t}, {y, b, b - t, y + t}},
        {"right", {r, r, r - t, r - t}, {y, b, b - t, y + t}},
        {"top", {x + 1, r - 1, r - 1 - t, x + 1 + t}, {y, y, y + t, y + t}},
        {"bottom", {x + 1, r - 1, r - 1 - t, x + 1 + t}, {b, b, b - t, b - t}},
    };
  };
  std::vector<Case> cases;
  for (auto& c : bands(0, 0, 128, 48, 4)) cases.push_back(c);
  for (auto& c : bands(20, 95, 16, 16, 1)) cases.push_back(c);
  for (auto& c : bands(136, 8, 496, 384, 7)) cases.push_back(c);
  // A repeated last corner turns the four-point polygon into a triangle.
  cases.push_back({"triangle", {10, 50, 30, 30}, {10, 10, 40, 40}});
  cases.push_back({"point", {5, 5, 5, 5}, {5, 5, 5, 5}});
  cases.push_back({"segment", {5, 60, 60, 5}, {7, 30, 30, 7}});
  // The third corner (150,150) lies on the closing edge from (200,200) to (100,100), so beyond it
  // the shape is a bare diagonal that must still be painted.
  cases.push_back({"concave", {100, 200, 150, 200}, {100, 100, 150, 200}});
  for (const Case& c : cases) {
    FreshMachine machine;
    SetColour(13);
    FillPolygon4(c.x, c.y);
    int missing = 0, outside = 0;
    for (int py = 0; py < 260; ++py) {
      for (int px = 0; px < kScreenWidth; ++px) {
        const bool painted = At(px, py) == 13;
        if (!painted && InClosedPolygon(c.x, c.y, px, py)) ++missing;
        // Slanted edges may round outwards, so a painted pixel is allowed off the polygon as long
        // as it is less than one pixel away.
        if (painted && DistanceToPolygon(c.x, c.y, px, py) >= 1.0) ++outside;
      }
    }
    EXPECT_EQ(missing, 0) << c.name;
    EXPECT_EQ(outside, 0) << c.name;
    // Every corner is painted.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(At(c.x[i], c.y[i]), 13) << c.name << " corner " << i;
  }
}

// The drawing operations' row and word fills paint what the pixel-by-pixel
// reference paints: polygons of every kind (bevel bands at every x mod 8,
// thin, self-crossing, far off the screen), rectangles and lines, over the
// screen's edges, in every colour, and nothing else; the pen and the colour
// end the same.
TEST(GfxPixels, RowFillsPaintWhatPixelByPixelDrawingPaints) {
  uint32_t seed = 12345;
  // A fixed seed and wrapping unsigned arithmetic repeat the same cases on every run. Both bounds
  // are inclusive, and the weaker low 8 bits are dropped before the modulo.
  const auto random = [&seed](int low, int high) {
    seed = seed * 1664525u + 1013904223u;
    return low + int((seed >> 8) % uint32_t(high - low + 1));
  };
  // A varied background reveals stray writes and planes left uncleared, which an empty screen
  // could hide.
  const auto pattern = [] {
    Vram& vram = MachineVram();
    for (int p = 0; p < kPlaneCount; ++p) {
      for (int i = 0; i < kPlaneBytes; ++i) vram.Plane(p)[i] = uint8_t(i * 13 + p * 89);
    }
  };
  enum class Kind { Polygon, Band, Rectangle, Outline, Line };
  for (int n = 0; n < 3000; ++n) {
    // 5 and 16 share no factor, so every kind meets every colour within 80 cases.
    const Kind kind = Kind(n % 5);
    const int colour = n % 16;
    // Mostly near the screen, some far beyond it.
    const bool far = n % 23 == 0;
    const auto coordinate = [&](int size) {
      return far ? random(-40000, 40000) : random(-40, size + 40);
    };
    int x[4], y[4];
    if (kind == Kind::Band) {
      const int bx = random(-20, 650), by = random(-20, 410);
      const int w = random(1, 300), h = random(1, 300), t = random(0, 9);
      const int r = bx + w - 1, b = by + h - 1;
      // Each row holds four x values, then four y values. The thickness can exceed the box, so
      // some bands cross themselves.
      const int bands[4][8] = {
          {bx, bx, bx + t, bx + t, by, b, b - t, by + t},
          {r, r, r - t, r - t, by, b, b - t, by + t},
          {bx + 1, r - 1, r - 1 - t, bx + 1 + t, by, by, by + t, by + t},
          {bx + 1, r - 1, r - 1 - t, bx + 1 + t, b, b, b - t, b - t},
      };
      // Bands are cases 1, 6, 11 and so on, so n / 5 numbers them and the four sides take turns.
      const int* band = bands[n / 5 % 4];
      for (int i = 0; i < 4; ++i) {
        x[i] = band[i];
        y[i] = band[4 + i];
      }
    } else {
      for (int i = 0; i < 4; ++i) {
        x[i] = coordinate(kScreenWidth);
        y[i] = coordinate(kScreenHeight);
      }
      // Only the polygon case reads corners 2 and 3, so these changes do not affect rectangles,
      // outlines or lines.
      if (n % 7 == 0) x[2] = x[1];  // vertical and horizontal edges
      if (n % 11 == 0) y[3] = y[0];
    }
    SCOPED_TRACE(::testing::Message()
                 << "case " << n << ": " << x[0] << "," << y[0] << " " << x[1] << "," << y[1] << " "
                 << x[2] << "," << y[2] << " " << x[3] << "," << y[3]);
    FreshMachine reference;
    pattern();
    switch (kind) {
      case Kind::Polygon:
      case Kind::Band:
        pixeldrawing::FillPolygon4(x, y, colour);
        break;
      case Kind::Rectangle:
        pixeldrawing::FillRectangle(x[0], y[0], x[1], y[1], colour);
        break;
      case Kind::Outline:
        pixeldrawing::RectangleOutline(x[0], y[0], x[1], y[1], colour);
        break;
      case Kind::Line:
        pixeldrawing::Line(x[0], y[0], x[1], y[1], colour);
        break;
    }
    // A full copy, taken before the second run draws its own background and shape.
    const Vram expected = MachineVram();
    FreshMachine ours;
    pattern();
    SetColour(colour);
    switch (kind) {
      case Kind::Polygon:
      case Kind::Band:
        FillPolygon4(x, y);
        break;
      case Kind::Rectangle:
        FillRectangle(x[0], y[0], x[1], y[1]);
        break;
      case Kind::Outline:
        RectangleOutline(x[0], y[0], x[1], y[1]);
        break;
      case Kind::Line:
        MoveTo(x[0], y[0]);
        LineTo(x[1], y[1]);
        // The pen keeps the requested end point, even where the line was clipped.
        EXPECT_EQ(CurrentMachine().graphics.penX, x[1]);
        EXPECT_EQ(CurrentMachine().graphics.penY, y[1]);
        break;
    }
    EXPECT_EQ(CurrentMachine().graphics.colour, colour);
    for (int p = 0; p < kPlaneCount; ++p) {
      // Compares whole planes, so a stray write far from the shape fails too; the assertion ends
      // the test at the first differing case.
      ASSERT_EQ(std::memcmp(MachineVram().Plane(p), expected.Plane(p), size_t(kPlaneBytes)), 0)
          << "plane " << p;
    }
  }
}

TEST_F(GfxTest, PagesPaletteAndClear) {
  SetDrawPage(1);
  SetColour(7);
  FillRectangle(0, 0, 639, 399);
  // The fill went to page 1, so page 0 must still be empty. Showing page 1 while drawing on page 0
  // then proves the two selections independent.
  SetDrawPage(0);
  EXPECT_EQ(At(5, 5), 0);
  SetShownPage(1);
  EXPECT_EQ(MachineVram().ShownPixelIndex(5, 5), 7);
  SetDrawPage(1);
  ClearScreen();
  EXPECT_EQ(At(5, 5), 0);
  EXPECT_EQ(At(639, 399), 0);

  Palette palette{};
  palette[3] = {4, 5, 6};
  palette[15] = {0x1C, 0xFF, 0x0F};  // only four bits per gun are kept
  LoadPalette(palette);
  EXPECT_EQ(MachineVram().palette[3].green, 5);
  // 0x1C keeps its low four bits, 0x0C, and 0xFF becomes 0x0F.
  EXPECT_EQ(MachineVram().palette[15].red, 0x0C);
  EXPECT_EQ(MachineVram().palette[15].green, 0x0F);
  EXPECT_EQ(ResolutionX(), 640);
  EXPECT_EQ(ResolutionY(), 400);
}

}  // namespace
}  // namespace qob::platform::gfx
