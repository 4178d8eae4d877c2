// The graphics library on the emulated VRAM: mode, palette, pages and the
// drawing operations of the frame, each clipped to the 640x400 screen.
#include "platform/gfx.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/machine.h"

namespace qob::platform::gfx {
namespace {

GraphicsState& State() {
  return CurrentMachine().graphics;
}

// Sets `count` bytes (0 to a VRAM line) to `value` by whole 16- and 8-byte
// stores, the last one overlapping the one before: the frame's spans are
// short, where a string store costs more than it saves.
void FillBytes(uint8_t* to, int count, uint8_t value) {
  using Bytes = uint8_t __attribute__((vector_size(16)));
  const uint8_t v = value;
  const Bytes bytes = Bytes{v, v, v, v, v, v, v, v, v, v, v, v, v, v, v, v};
  if (count >= 16) {
    for (int i = 0; i + 16 < count; i += 16) std::memcpy(to + i, &bytes, 16);
    std::memcpy(to + count - 16, &bytes, 16);
    return;
  }
  if (count >= 8) {
    std::memcpy(to, &bytes, 8);
    std::memcpy(to + count - 8, &bytes, 8);
    return;
  }
  for (int i = 0; i < count; ++i) to[i] = value;
}

// Sets the bits of `mask` in `byte` (set) or clears them.
inline void PaintBits(uint8_t& byte, uint8_t mask, bool set) {
  byte = static_cast<uint8_t>(set ? (byte | mask) : (byte & ~mask));
}

// Paints pixels x1..x2 (inclusive) of rows y1..y2 (inclusive) in the current
// colour, plane by plane: the bytes the span covers whole are filled, the
// partial first and last bytes changed under their masks. Clipped to the
// screen. Most spans of the frame are one or two bytes wide (the bands of
// its bevels), so those take loops of their own.
void PaintRows(int x1, int x2, int y1, int y2) {
  x1 = std::max(x1, 0);
  x2 = std::min(x2, kScreenWidth - 1);
  y1 = std::max(y1, 0);
  y2 = std::min(y2, kScreenHeight - 1);
  if (x1 > x2 || y1 > y2) return;
  Vram& vram = MachineVram();
  const int colour = State().colour;
  const int first = x1 / 8;
  const int last = x2 / 8;
  uint8_t firstMask = static_cast<uint8_t>(0xFF >> (x1 % 8));
  const uint8_t lastMask = static_cast<uint8_t>(0xFF << (7 - x2 % 8));
  if (first == last) firstMask &= lastMask;
  const int between = last - first - 1;  // whole bytes between the first and the last
  const int rows = y2 - y1 + 1;
  for (int plane = 0; plane < kPlaneCount; ++plane) {
    const bool set = (colour & (1 << plane)) != 0;
    uint8_t* row = vram.Plane(plane) + y1 * kBytesPerLine + first;
    if (first == last) {
      for (int r = 0; r < rows; ++r, row += kBytesPerLine) PaintBits(row[0], firstMask, set);
    } else if (between == 0) {
      for (int r = 0; r < rows; ++r, row += kBytesPerLine) {
        PaintBits(row[0], firstMask, set);
        PaintBits(row[1], lastMask, set);
      }
    } else {
      const uint8_t fill = set ? 0xFF : 0x00;
      for (int r = 0; r < rows; ++r, row += kBytesPerLine) {
        PaintBits(row[0], firstMask, set);
        FillBytes(row + 1, between, fill);
        PaintBits(row[between + 1], lastMask, set);
      }
    }
  }
}

// Paints pixels x1..x2 (inclusive) of row y in the current colour.
void PaintSpan(int x1, int x2, int y) {
  PaintRows(x1, x2, y, y);
}

// Paints pixel column x of rows y1..y2 (inclusive, y1 <= y2).
void PaintColumn(int x, int y1, int y2) {
  if (x < 0 || x >= kScreenWidth) return;
  PaintRows(x, x, y1, y2);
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

// numerator / denominator rounded down, for a positive denominator.
long FloorDivide(long numerator, long denominator) {
  long quotient = numerator / denominator;
  if ((numerator % denominator) != 0 && numerator < 0) --quotient;
  return quotient;
}

// An inclusive run of pixels on one row; empty when left > right. Left
// uninitialised by default: the row tables set what they use.
struct Span {
  int left;
  int right;
};
constexpr Span kNoPixels{1, 0};

// The spans of a polygon's row, and of the rows after it that have the
// same: the band of a bevel box is mostly one span repeated, painted as one
// rectangle.
struct RowSpans {
  static constexpr int kMost = 6;  // two interior spans and four edge runs
  int first = 0;                   // the first row they are for
  int count = 0;
  Span spans[kMost];

  // Sorts the spans by their left ends and joins those that overlap or touch.
  void Merge() {
    for (int i = 1; i < count; ++i) {
      for (int j = i; j > 0 && spans[j - 1].left > spans[j].left; --j) {
        std::swap(spans[j - 1], spans[j]);
      }
    }
    int joined = 0;
    for (int i = 0; i < count; ++i) {
      if (joined > 0 && spans[i].left <= spans[joined - 1].right + 1) {
        spans[joined - 1].right = std::max(spans[joined - 1].right, spans[i].right);
      } else {
        spans[joined++] = spans[i];
      }
    }
    count = joined;
  }
  bool SameSpans(const RowSpans& other) const {
    if (count != other.count) return false;
    for (int i = 0; i < count; ++i) {
      if (spans[i].left != other.spans[i].left || spans[i].right != other.spans[i].right) {
        return false;
      }
    }
    return true;
  }
  // Paints the spans on rows first .. last.
  void Paint(int last) const {
    for (int i = 0; i < count; ++i) PaintRows(spans[i].left, spans[i].right, first, last);
  }
};

// The pixels a line from (x1, y1) to (x2, y2) paints (as PaintLine paints
// them, both end points included), as one run per row: a line's x moves one
// way only. Rows outside first .. last are not kept.
class EdgeRuns {
 public:
  void Walk(int x1, int y1, int x2, int y2, int first, int last) {
    x1 = Clamp(x1);
    y1 = Clamp(y1);
    x2 = Clamp(x2);
    y2 = Clamp(y2);
    low_ = std::min(y1, y2);
    high_ = std::max(y1, y2);
    if (y1 == y2 || x1 == x2) {
      // One span, or one column: the same run on each of its rows.
      run_ = Span{std::min(x1, x2), std::max(x1, x2)};
      walked_ = false;
      return;
    }
    walked_ = true;
    low_ = std::max(low_, first);
    high_ = std::min(high_, last);
    for (int row = low_; row <= high_; ++row) runs_[row - low_] = kNoPixels;
    // The same steps as PaintLine's.
    const int dx = std::abs(x2 - x1);
    const int dy = -std::abs(y2 - y1);
    const int stepX = x1 < x2 ? 1 : -1;
    const int stepY = y1 < y2 ? 1 : -1;
    int error = dx + dy;
    int px = x1;
    int py = y1;
    for (;;) {
      if (py >= low_ && py <= high_) {
        Span& run = runs_[py - low_];
        if (run.left > run.right) {
          run = Span{px, px};
        } else {
          run.left = std::min(run.left, px);
          run.right = std::max(run.right, px);
        }
      }
      if (px == x2 && py == y2) break;
      const int twice = 2 * error;
      if (twice >= dy) {
        error += dy;
        px += stepX;
      }
      if (twice <= dx) {
        error += dx;
        py += stepY;
      }
    }
  }
  // The run on `row`; empty off the line.
  Span At(int row) const {
    if (row < low_ || row > high_) return kNoPixels;
    return walked_ ? runs_[row - low_] : run_;
  }
  // Whether the line's rows include one strictly between `row` and `end`
  // on which it is not a single column.
  bool SlantsBetween(int row, int end) const { return walked_ && low_ < end && high_ > row; }

 private:
  int low_ = 0;  // the rows it covers (those kept, when walked)
  int high_ = -1;
  bool walked_ = false;
  Span run_ = kNoPixels;      // a horizontal or vertical line's run
  Span runs_[kScreenHeight];  // a slanted line's runs, rows low_ .. high_, set by Walk
};

// Where the polygon's edges cross the centre line of each row, stepped from
// row to row with exact fractions, and the interior spans they bound.
class Crossings {
 public:
  Crossings(const int (&x)[4], const int (&y)[4], int firstRow) {
    for (int i = 0; i < 4; ++i) {
      const int j = (i + 1) % 4;
      long ax = Clamp(x[i]), ay = Clamp(y[i]), bx = Clamp(x[j]), by = Clamp(y[j]);
      if (ay == by) continue;  // a horizontal edge crosses no row centre
      if (ay > by) {
        std::swap(ax, bx);
        std::swap(ay, by);
      }
      // The edge counts for rows ay .. by - 1, its lower end excluded:
      // x = ax + (row - ay) * (bx - ax) / (by - ay) = whole + rest / denominator.
      Edge& edge = edges_[count_++];
      edge.firstRow = ay;
      edge.endRow = by;
      edge.denominator = by - ay;
      // At the edge's upper end x is ax exactly; a vertical edge stays there.
      edge.stepWhole = bx == ax ? 0 : FloorDivide(bx - ax, edge.denominator);
      edge.stepRest = (bx - ax) - edge.stepWhole * edge.denominator;
      edge.row = ay;
      edge.whole = ax;
      edge.rest = 0;
      edge.StepTo(std::max<long>(ay, firstRow));
    }
  }

  // The interior spans of `row` (rows in increasing order, one call each):
  // crossings sorted by x and taken in pairs, from the first pixel centre
  // at or right of one to the last at or left of the next.
  int InteriorSpans(int row, Span* spans) {
    Crossing crossing[4];
    int count = 0;
    for (int i = 0; i < count_; ++i) {
      Edge& edge = edges_[i];
      if (row < edge.firstRow || row >= edge.endRow) continue;
      edge.StepTo(row);
      crossing[count++] = Crossing{edge.whole, edge.rest, edge.denominator};
    }
    for (int i = 1; i < count; ++i) {
      for (int j = i; j > 0 && crossing[j].Before(crossing[j - 1]); --j) {
        std::swap(crossing[j - 1], crossing[j]);
      }
    }
    int spanCount = 0;
    for (int i = 0; i + 1 < count; i += 2) {
      const long left = crossing[i].whole + (crossing[i].rest != 0 ? 1 : 0);
      const long right = crossing[i + 1].whole;
      if (left <= right) spans[spanCount++] = Span{static_cast<int>(left), static_cast<int>(right)};
    }
    return spanCount;
  }

 private:
  // Set whole by the constructor: left uninitialised until then.
  struct Edge {
    long firstRow;
    long endRow;
    long denominator;
    long stepWhole;  // (bx - ax) / denominator, rounded down
    long stepRest;   // and its remainder, 0 .. denominator - 1
    long row;        // the row whole and rest are for
    long whole;      // x at that row, rounded down
    long rest;       // its fraction times the denominator
    // Moves on to a later row.
    void StepTo(long target) {
      const long rows = target - row;
      if (rows == 0) return;
      row = target;
      whole += rows * stepWhole;
      if (stepRest == 0) return;  // vertical, or a whole number of pixels a row
      rest += rows * stepRest;
      if (rows == 1) {
        if (rest >= denominator) {
          rest -= denominator;
          ++whole;
        }
        return;
      }
      whole += rest / denominator;
      rest %= denominator;
    }
  };
  // An edge's x on a row: whole + rest / denominator.
  struct Crossing {
    long whole;
    long rest;
    long denominator;
    bool Before(const Crossing& other) const {
      if (whole != other.whole) return whole < other.whole;
      return rest * other.denominator < other.rest * denominator;
    }
  };
  Edge edges_[4];
  int count_ = 0;
};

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
  PaintRows(x1, x2, y1, y2);
}

void FillPolygon4(const int (&x)[4], const int (&y)[4]) {
  // The polygon's pixels are its interior, every pixel centre inside it by
  // the even-odd rule, and its boundary, the four edges as the inclusive
  // lines LineTo draws (so that thin and degenerate polygons still cover
  // their outline). Both are gathered row by row and each row painted as its
  // merged spans: one colour, so the order of painting does not matter.
  const int top = std::max(Clamp(*std::min_element(y, y + 4)), 0);
  const int bottom = std::min(Clamp(*std::max_element(y, y + 4)), kScreenHeight - 1);
  if (top > bottom) return;
  EdgeRuns edgeRuns[4];
  for (int i = 0; i < 4; ++i) {
    edgeRuns[i].Walk(x[i], y[i], x[(i + 1) % 4], y[(i + 1) % 4], top, bottom);
  }
  Crossings crossings(x, y, top);
  // Between two rows that hold corners, where every edge that passes is
  // vertical, each row has the spans of the one before: those rows are
  // passed over (the bands of a bevel box are mostly such rows).
  int corners[4];
  for (int i = 0; i < 4; ++i) corners[i] = Clamp(y[i]);
  // Sorted by five compare-and-swaps, fewer steps than a general sort.
  for (const auto& [i, j] : {std::pair{0, 1}, {2, 3}, {0, 2}, {1, 3}, {1, 2}}) {
    if (corners[j] < corners[i]) std::swap(corners[i], corners[j]);
  }
  RowSpans pending;  // the spans of the rows since pending.first, all alike
  for (int row = top; row <= bottom; ++row) {
    RowSpans here;
    here.first = row;
    here.count = crossings.InteriorSpans(row, here.spans);
    for (const EdgeRuns& runs : edgeRuns) {
      const Span run = runs.At(row);
      if (run.left <= run.right) here.spans[here.count++] = run;
    }
    here.Merge();
    if (row == top || !here.SameSpans(pending)) {
      if (row > top) pending.Paint(row - 1);
      pending = here;
    }
    int nextCorner = bottom + 1;
    for (const int corner : corners) {
      if (corner > row) {
        nextCorner = std::min(corner, bottom + 1);
        break;
      }
    }
    bool slanted = false;
    for (const EdgeRuns& runs : edgeRuns) slanted = slanted || runs.SlantsBetween(row, nextCorner);
    if (!slanted) row = nextCorner - 1;
  }
  pending.Paint(bottom);
}

bool GraphicsModeOn() {
  return State().graphicsMode;
}

}  // namespace qob::platform::gfx
