// The graphics library on the emulated VRAM: mode, palette, pages and the
// drawing operations of the frame, each clipped to the 640x400 screen.
#include "platform/gfx.h"

#include <algorithm>
#include <cstdlib>

#include "platform/machine.h"

namespace qob::platform::gfx {
namespace {

GraphicsState& State() {
  return CurrentMachine().graphics;
}

// Paints pixels x1..x2 (inclusive, x1 <= x2) of row y in the current colour,
// plane by plane: the bytes the span covers whole are filled, the partial
// first and last bytes changed under their masks.
void PaintSpan(int x1, int x2, int y) {
  if (y < 0 || y >= kScreenHeight) return;
  x1 = std::max(x1, 0);
  x2 = std::min(x2, kScreenWidth - 1);
  if (x1 > x2) return;
  Vram& vram = MachineVram();
  const int colour = State().colour;
  const int first = x1 / 8;
  const int last = x2 / 8;
  uint8_t firstMask = static_cast<uint8_t>(0xFF >> (x1 % 8));
  const uint8_t lastMask = static_cast<uint8_t>(0xFF << (7 - x2 % 8));
  if (first == last) firstMask &= lastMask;
  const int offset = y * kBytesPerLine;
  for (int plane = 0; plane < kPlaneCount; ++plane) {
    uint8_t* row = vram.Plane(plane) + offset;
    const uint8_t fill = (colour & (1 << plane)) ? 0xFF : 0x00;
    row[first] = static_cast<uint8_t>((row[first] & ~firstMask) | (fill & firstMask));
    if (last == first) continue;
    std::fill(row + first + 1, row + last, fill);
    row[last] = static_cast<uint8_t>((row[last] & ~lastMask) | (fill & lastMask));
  }
}

// Paints pixel column x of rows y1..y2 (inclusive, y1 <= y2), plane by plane.
void PaintColumn(int x, int y1, int y2) {
  if (x < 0 || x >= kScreenWidth) return;
  y1 = std::max(y1, 0);
  y2 = std::min(y2, kScreenHeight - 1);
  if (y1 > y2) return;
  Vram& vram = MachineVram();
  const int colour = State().colour;
  const uint8_t mask = static_cast<uint8_t>(0x80 >> (x % 8));
  for (int plane = 0; plane < kPlaneCount; ++plane) {
    uint8_t* byte = vram.Plane(plane) + y1 * kBytesPerLine + x / 8;
    const bool set = (colour & (1 << plane)) != 0;
    for (int y = y1; y <= y2; ++y, byte += kBytesPerLine) {
      *byte = static_cast<uint8_t>(set ? (*byte | mask) : (*byte & ~mask));
    }
  }
}

void PaintPixel(int x, int y) {
  if (x < 0 || x >= kScreenWidth) return;
  PaintSpan(x, x, y);
}

// Coordinates are 16-bit on the machine; anything further off the screen is
// held at that range, which bounds the work of a line walk.
int Clamp(int value) {
  return std::clamp(value, -32768, 32767);
}

// A line from (x1, y1) to (x2, y2), both end points included (Bresenham).
void PaintLine(int x1, int y1, int x2, int y2) {
  x1 = Clamp(x1);
  y1 = Clamp(y1);
  x2 = Clamp(x2);
  y2 = Clamp(y2);
  if (y1 == y2) {
    PaintSpan(std::min(x1, x2), std::max(x1, x2), y1);
    return;
  }
  if (x1 == x2) {
    PaintColumn(x1, std::min(y1, y2), std::max(y1, y2));
    return;
  }
  const int dx = std::abs(x2 - x1);
  const int dy = -std::abs(y2 - y1);
  const int stepX = x1 < x2 ? 1 : -1;
  const int stepY = y1 < y2 ? 1 : -1;
  int error = dx + dy;
  int x = x1;
  int y = y1;
  for (;;) {
    PaintPixel(x, y);
    if (x == x2 && y == y2) break;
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

// Floor and ceiling of numerator / denominator for a positive denominator.
long FloorDivide(long numerator, long denominator) {
  long quotient = numerator / denominator;
  if ((numerator % denominator) != 0 && numerator < 0) --quotient;
  return quotient;
}

long CeilDivide(long numerator, long denominator) {
  return -FloorDivide(-numerator, denominator);
}

}  // namespace

void SetGraphicsMode() {
  State().graphicsMode = true;
  MachineFrontEnd().ShowGraphics(true);
}

void RestoreDefaultMode() {
  State().graphicsMode = false;
  MachineFrontEnd().ShowGraphics(false);
}

void LoadPalette(const Palette& palette) {
  Palette& target = MachineVram().palette;
  for (size_t i = 0; i < palette.size(); ++i) {
    // The analog palette holds four bits per gun.
    target[i].red = palette[i].red & 0x0F;
    target[i].green = palette[i].green & 0x0F;
    target[i].blue = palette[i].blue & 0x0F;
  }
}

void SetDrawPage(int page) {
  MachineVram().SetDrawPage(page);
}

void SetShownPage(int page) {
  MachineVram().SetShownPage(page);
}

void ClearScreen() {
  Vram& vram = MachineVram();
  for (int plane = 0; plane < kPlaneCount; ++plane) {
    std::fill_n(vram.Plane(plane), kPlaneBytes, uint8_t{0});
  }
}

int ResolutionX() {
  return kScreenWidth;
}

int ResolutionY() {
  return kScreenHeight;
}

void SetColour(int colour) {
  State().colour = colour & 0x0F;
}

void MoveTo(int x, int y) {
  State().penX = x;
  State().penY = y;
}

void LineTo(int x, int y) {
  GraphicsState& state = State();
  PaintLine(state.penX, state.penY, x, y);
  state.penX = x;
  state.penY = y;
}

void RectangleOutline(int x1, int y1, int x2, int y2) {
  PaintLine(x1, y1, x2, y1);
  PaintLine(x2, y1, x2, y2);
  PaintLine(x2, y2, x1, y2);
  PaintLine(x1, y2, x1, y1);
}

void FillRectangle(int x1, int y1, int x2, int y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1 = Clamp(x1);
  x2 = Clamp(x2);
  y1 = std::max(y1, 0);
  y2 = std::min(y2, kScreenHeight - 1);
  for (int y = y1; y <= y2; ++y) PaintSpan(x1, x2, y);
}

void FillPolygon4(const int (&x)[4], const int (&y)[4]) {
  // The interior: every pixel centre inside the polygon by the even-odd rule,
  // found row by row from the edges that cross the row (an edge counts for
  // rows from its upper end up to, not including, its lower end).
  const int top = std::max(Clamp(*std::min_element(y, y + 4)), 0);
  const int bottom = std::min(Clamp(*std::max_element(y, y + 4)), kScreenHeight - 1);
  for (int row = top; row <= bottom; ++row) {
    struct Crossing {
      long numerator;  // x = numerator / denominator
      long denominator;
    } crossings[4];
    int count = 0;
    for (int i = 0; i < 4; ++i) {
      const int j = (i + 1) % 4;
      long ax = Clamp(x[i]), ay = Clamp(y[i]), bx = Clamp(x[j]), by = Clamp(y[j]);
      if (ay == by) continue;
      if (ay > by) {
        std::swap(ax, bx);
        std::swap(ay, by);
      }
      if (row < ay || row >= by) continue;
      // x = ax + (row - ay) * (bx - ax) / (by - ay), kept exact.
      crossings[count].numerator = ax * (by - ay) + (row - ay) * (bx - ax);
      crossings[count].denominator = by - ay;
      ++count;
    }
    // At most four crossings: an insertion sort by x.
    for (int i = 1; i < count; ++i) {
      for (int j = i; j > 0; --j) {
        const Crossing& a = crossings[j - 1];
        const Crossing& b = crossings[j];
        if (a.numerator * b.denominator <= b.numerator * a.denominator) break;
        std::swap(crossings[j - 1], crossings[j]);
      }
    }
    for (int i = 0; i + 1 < count; i += 2) {
      const long left = CeilDivide(crossings[i].numerator, crossings[i].denominator);
      const long right = FloorDivide(crossings[i + 1].numerator, crossings[i + 1].denominator);
      if (left <= right) PaintSpan(static_cast<int>(left), static_cast<int>(right), row);
    }
  }
  // The boundary: the four edges as inclusive lines, so that thin and
  // degenerate polygons still cover their outline.
  for (int i = 0; i < 4; ++i) PaintLine(x[i], y[i], x[(i + 1) % 4], y[(i + 1) % 4]);
}

bool GraphicsModeOn() {
  return State().graphicsMode;
}

}  // namespace qob::platform::gfx
