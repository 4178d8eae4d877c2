// The reference drawing, pixel by pixel: Bresenham lines, rectangles row by
// row, polygons from the exact crossings of their edges with each row's
// centre line, and the bevel's four bands.
#include "support/pixel_drawing.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/machine.h"
#include "platform/vram.h"

namespace qob::pixeldrawing {
namespace {

using platform::kBytesPerLine;
using platform::kPlaneCount;
using platform::kScreenHeight;
using platform::kScreenWidth;

// Draws shapes slowly and plainly into the machine's video planes, to serve as a reference
// picture. Every shape ends in Pixel, which drops points off the screen and writes one bit in each
// plane. Line and Span build on it, rectangles and polygons build on those, and BevelBox combines
// them all. Both end points of a line or span are included, and later shapes overwrite earlier
// ones.
void Pixel(int x, int y, int colour) {
  if (x < 0 || x >= kScreenWidth || y < 0 || y >= kScreenHeight) return;
  const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
  for (int plane = 0; plane < kPlaneCount; ++plane) {
    uint8_t& byte = platform::MachineVram().Plane(plane)[y * kBytesPerLine + x / 8];
    // Planes whose colour bit is 0 are cleared, not left alone: colour 5 sets the bit in planes 0
    // and 2 and clears it in plane 1.
    byte = static_cast<uint8_t>(colour & (1 << plane) ? byte | bit : byte & ~bit);
  }
}

// Both ends are drawn, and nothing is if x1 is greater than x2, so callers put the ends in order
// first.
void Span(int x1, int x2, int y, int colour) {
  for (int x = std::max(x1, 0); x <= std::min(x2, kScreenWidth - 1); ++x) Pixel(x, y, colour);
}

// Limits a coordinate to the signed 16-bit range.
int Clamp(int value) {
  return std::clamp(value, -32768, 32767);
}

// The denominator must be positive. C++ division rounds towards zero, so -7 / 2 gives -3 and is
// corrected to -4.
long FloorDivide(long numerator, long denominator) {
  long quotient = numerator / denominator;
  if ((numerator % denominator) != 0 && numerator < 0) --quotient;
  return quotient;
}

}  // namespace

void Line(int x1, int y1, int x2, int y2, int colour) {
  x1 = Clamp(x1);
  y1 = Clamp(y1);
  x2 = Clamp(x2);
  y2 = Clamp(y2);
  if (y1 == y2) {
    Span(std::min(x1, x2), std::max(x1, x2), y1, colour);
    return;
  }
  if (x1 == x2) {
    for (int y = std::max(std::min(y1, y2), 0); y <= std::min(std::max(y1, y2), kScreenHeight - 1);
         ++y) {
      Pixel(x1, y, colour);
    }
    return;
  }
  const int dx = std::abs(x2 - x1);
  const int dy = -std::abs(y2 - y1);
  const int stepX = x1 < x2 ? 1 : -1;
  const int stepY = y1 < y2 ? 1 : -1;
  int error = dx + dy;
  int x = x1;
  int y = y1;
  // The walk covers the points off the screen too and leaves them to Pixel, so the visible part
  // keeps the slope of the whole line.
  for (;;) {
    Pixel(x, y, colour);
    if (x == x2 && y == y2) break;
    // Taken once, so both tests use the error from before this step. From (0, 0) to (3, 1), dx =
    // 3, dy = -1 and the error starts at 2; the pixels are (0, 0), (1, 0), (2, 1) and (3, 1).
    const int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x += stepX;
    }
    if (twice <= dx) {
      error += dx;
      y += stepY;
    }
  }
}

void RectangleOutline(int x1, int y1, int x2, int y2, int colour) {
  Line(x1, y1, x2, y1, colour);
  Line(x2, y1, x2, y2, colour);
  Line(x2, y2, x1, y2, colour);
  Line(x1, y2, x1, y1, colour);
}

void FillRectangle(int x1, int y1, int x2, int y2, int colour) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  for (int y = std::max(y1, 0); y <= std::min(y2, kScreenHeight - 1); ++y) {
    Span(Clamp(x1), Clamp(x2), y, colour);
  }
}

void FillPolygon4(const int (&x)[4], const int (&y)[4], int colour) {
  // Every pixel centre inside by the even-odd rule; an edge counts for rows
  // from its upper end up to, not including, its lower end.
  const int top = std::max(Clamp(*std::min_element(y, y + 4)), 0);
  const int bottom = std::min(Clamp(*std::max_element(y, y + 4)), kScreenHeight - 1);
  for (int row = top; row <= bottom; ++row) {
    long numerators[4];
    long denominators[4];
    int count = 0;
    for (int i = 0; i < 4; ++i) {
      const int j = (i + 1) % 4;
      long ax = Clamp(x[i]), ay = Clamp(y[i]), bx = Clamp(x[j]), by = Clamp(y[j]);
      if (ay == by) continue;
      if (ay > by) {
        std::swap(ax, bx);
        std::swap(ay, by);
      }
      // Leaving out the lower end makes a corner between two descending edges count once, which
      // keeps the number of crossings even.
      if (row < ay || row >= by) continue;
      // The crossing is kept as an exact fraction. For an edge from (0, 0) to (5, 2), row 1 gives
      // 5 / 2, that is x = 2.5.
      numerators[count] = ax * (by - ay) + (row - ay) * (bx - ax);
      denominators[count] = by - ay;
      ++count;
    }
    for (int i = 1; i < count; ++i) {
      for (int j = i; j > 0; --j) {
        // Fractions are compared by cross-multiplying, which is valid because the denominators are
        // positive. The products can pass 32 bits, so long has to be wider than that.
        if (numerators[j - 1] * denominators[j] <= numerators[j] * denominators[j - 1]) break;
        std::swap(numerators[j - 1], numerators[j]);
        std::swap(denominators[j - 1], denominators[j]);
      }
    }
    for (int i = 0; i + 1 < count; i += 2) {
      // The left crossing is rounded up and the right one down, so only pixel centres between them
      // are filled: 2.5 becomes 3 on the left and 2 on the right.
      const long left = -FloorDivide(-numerators[i], denominators[i]);
      const long right = FloorDivide(numerators[i + 1], denominators[i + 1]);
      for (long px = std::max(left, 0L); px <= std::min(right, long{kScreenWidth - 1}); ++px) {
        Pixel(static_cast<int>(px), row, colour);
      }
    }
  }
  // The outline adds the lowest row, which the edge rule leaves out, and the edge pixels whose
  // centres lie outside. A polygon without height is still drawn as a line.
  for (int i = 0; i < 4; ++i) Line(x[i], y[i], x[(i + 1) % 4], y[(i + 1) % 4], colour);
}

void BevelBox(int style, int x, int y, int width, int height, int thickness, int fill) {
  const int t = thickness;
  if (fill != -1) {
    const int w = width - 2 * (t + 1);
    const int h = height - 2 * (t + 1);
    // Without this test a box too small for an interior would be painted anyway, because
    // FillRectangle swaps corners that are in the wrong order. With width 20 and thickness 2, w is
    // 14 and the interior runs from x + 3 to x + 16.
    if (w > 0 && h > 0) {
      FillRectangle(x + t + 1, y + t + 1, x + t + w, y + t + h, fill);
      RectangleOutline(x + t + 1, y + t + 1, x + t + w, y + t + h, fill);
    }
  }
  const int right = x + width - 1;
  const int bottom = y + height - 1;
  // Style 0 is raised; any other value exchanges the left and right colours and the top and bottom
  // colours.
  const bool raised = style == 0;
  const int leftColour = raised ? 12 : 10;
  const int rightColour = raised ? 10 : 12;
  const int topColour = raised ? 13 : 9;
  const int bottomColour = raised ? 9 : 13;
  const auto band = [](int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3, int c) {
    const int xs[4] = {x0, x1, x2, x3};
    const int ys[4] = {y0, y1, y2, y3};
    FillPolygon4(xs, ys, c);
  };
  band(x, y, x, bottom, x + t, bottom - t, x + t, y + t, leftColour);
  Line(x, y, x, bottom, leftColour);
  band(right, y, right, bottom, right - t, bottom - t, right - t, y + t, rightColour);
  Line(right, y, right, bottom, rightColour);
  // The top and bottom bands are set in by one pixel at each end, so their slanted ends run beside
  // those of the side bands. In row y + 1 the left band reaches x + 1 and the top band starts at x
  // + 2.
  band(x + 1, y, right - 1, y, right - 1 - t, y + t, x + 1 + t, y + t, topColour);
  Line(right - 1 - t, y + t, x + 1 + t, y + t, topColour);
  band(x + 1, bottom, right - 1, bottom, right - 1 - t, bottom - t, x + 1 + t, bottom - t,
       bottomColour);
  Line(x + 1, bottom, right - 1, bottom, bottomColour);
}

}  // namespace qob::pixeldrawing
