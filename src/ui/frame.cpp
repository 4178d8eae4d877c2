// The screen frame: layout, palettes, drawing primitives, icon panel, menu
// with key caps, page frame.
#include "ui/frame.h"

#include <cstring>

#include "pc98/key_codes.h"
#include "pc98/text.h"
#include "platform/codepage.h"
#include "platform/gfx.h"

namespace qob::ui {
namespace {

namespace gfx = platform::gfx;

constexpr int kNoFill = -1;

// Palette roles (indices 0-8 are also the page's grey levels).
constexpr int kBlack = 0;
constexpr int kLetterShadow = 1;
constexpr int kInk = 8;
constexpr int kBevelDarkest = 9;
constexpr int kBevelDark = 10;
constexpr int kFace = 11;
constexpr int kBevelLight = 12;
constexpr int kBevelLightest = 13;
constexpr int kButton = 14;
constexpr int kHighlight = 15;

constexpr int kMenuEntries = 10;
constexpr uint16_t kFirstMenuCommand = pc98::kKeyF1;

ScreenLayout layout{
    640, 400, 80, {0, 0, 128, 48}, {0, 48, 128, 352}, {128, 0, 512, 400}, {144, 16, 480, 368}};

// The default palette: a grey scale with two tints. Red, green, blue 0-15.
constexpr platform::Palette kDefaultPalette{{{0, 0, 0},
                                             {1, 1, 1},
                                             {2, 2, 2},
                                             {4, 4, 4},
                                             {6, 6, 6},
                                             {8, 8, 8},
                                             {10, 10, 10},
                                             {12, 12, 12},
                                             {15, 15, 15},
                                             {5, 5, 5},
                                             {6, 6, 6},
                                             {8, 8, 8},
                                             {10, 10, 10},
                                             {11, 11, 11},
                                             {6, 6, 10},
                                             {12, 6, 6}}};

// For monochrome liquid-crystal displays: only the eight full-intensity
// combinations.
constexpr platform::Palette kMonoPalette{{{0, 0, 0},
                                          {0, 0, 0},
                                          {0, 0, 15},
                                          {15, 0, 0},
                                          {15, 0, 15},
                                          {0, 15, 0},
                                          {0, 15, 15},
                                          {15, 15, 0},
                                          {15, 15, 15},
                                          {15, 0, 0},
                                          {15, 0, 15},
                                          {0, 15, 0},
                                          {0, 15, 15},
                                          {15, 15, 0},
                                          {0, 15, 0},
                                          {0, 0, 15}}};

// The icon panel's letters F, A, X: 16 rows of 16 pixels, bit 15 leftmost.
constexpr uint16_t kIconLetterRows[3][16] = {
    {0x7FFE, 0x7FFE, 0x7FFE, 0x1C0E, 0x1C00, 0x1C00, 0x1C60, 0x1FE0, 0x1FE0, 0x1FE0, 0x1C60, 0x1C00,
     0x1C00, 0x1C00, 0x7F00, 0x7F00},
    {0x0180, 0x0180, 0x03C0, 0x03C0, 0x07E0, 0x07E0, 0x0E70, 0x0E70, 0x1C38, 0x1FF8, 0x3FFC, 0x3FFC,
     0x700E, 0x700E, 0xF81F, 0xF81F},
    {0xFC3F, 0xF81F, 0x781E, 0x3C3C, 0x1E78, 0x0FF0, 0x07E0, 0x03C0, 0x03C0, 0x07E0, 0x0FF0, 0x1E78,
     0x3C3C, 0x781E, 0xF81F, 0xFC3F},
};

// The letters in the blitter's layout: 16 rows of 2 bytes, left byte first.
constexpr std::array<std::array<uint8_t, 32>, 3> BuildIconLetters() {
  std::array<std::array<uint8_t, 32>, 3> letters{};
  for (int i = 0; i < 3; ++i) {
    for (int r = 0; r < 16; ++r) {
      letters[i][2 * r] = static_cast<uint8_t>(kIconLetterRows[i][r] >> 8);
      letters[i][2 * r + 1] = static_cast<uint8_t>(kIconLetterRows[i][r] & 0xFF);
    }
  }
  return letters;
}
constexpr auto kIconLetters = BuildIconLetters();

// The key-cap digits "1" to "10": 8 rows of 8 pixels, bit 7 leftmost.
constexpr uint8_t kKeyCapDigits[10][8] = {
    {0x08, 0x18, 0x08, 0x08, 0x08, 0x08, 0x08, 0x1C},  // 1
    {0x3C, 0x42, 0x02, 0x04, 0x08, 0x10, 0x20, 0x7E},  // 2
    {0x3C, 0x42, 0x02, 0x1C, 0x02, 0x02, 0x42, 0x3C},  // 3
    {0x02, 0x06, 0x0A, 0x12, 0x22, 0x7F, 0x02, 0x02},  // 4
    {0x7E, 0x40, 0x40, 0x7C, 0x02, 0x02, 0x42, 0x3C},  // 5
    {0x3C, 0x42, 0x40, 0x7C, 0x42, 0x42, 0x42, 0x3C},  // 6
    {0x7E, 0x42, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10},  // 7
    {0x3C, 0x42, 0x42, 0x3C, 0x42, 0x42, 0x42, 0x3C},  // 8
    {0x3C, 0x42, 0x42, 0x42, 0x3E, 0x02, 0x42, 0x3C},  // 9
    {0x4E, 0x51, 0x51, 0x51, 0x51, 0x51, 0x51, 0x4E},  // 10
};

// The menu's title and entry labels; every label is 8 bytes in Shift-JIS.
constexpr const char* kMenuTitle = "表  示";
constexpr const char* kMenuEntryLabels[kMenuEntries] = {
    "等倍表示", "1/2 表示", "1/4 表示", "フル画面", "前　　頁",
    "次　　頁", "右 回 転", "左 回 転", "情　　報", "終　　了",
};

// The line along the edge of the band just filled that ends at (x, y), in
// the band's colour: the fill has painted its pixels, so only the pen moves.
void LineAlongBand(int x, int y) {
  gfx::MoveTo(x, y);
}

void FillQuadrilateral(int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3, int colour) {
  const int xs[4] = {x0, x1, x2, x3};
  const int ys[4] = {y0, y1, y2, y3};
  gfx::SetColour(colour);
  gfx::FillPolygon4(xs, ys);
}

}  // namespace

const ScreenLayout& CurrentScreenLayout() {
  return layout;
}

void SetPageFrame(Rect frame) {
  layout.pageFrame = frame;
}

void ReadScreenResolution() {
  layout.screenWidth = static_cast<int16_t>(gfx::ResolutionX());
  layout.screenHeight = static_cast<int16_t>(gfx::ResolutionY());
  layout.bytesPerLine = static_cast<int16_t>(layout.screenWidth / 8);
}

const platform::Palette& DefaultPalette() {
  return kDefaultPalette;
}
const platform::Palette& MonoPalette() {
  return kMonoPalette;
}

void DrawLine(int x1, int y1, int x2, int y2, int colour) {
  gfx::SetColour(colour);
  gfx::MoveTo(x1, y1);
  gfx::LineTo(x2, y2);
}

void FillRect(int x, int y, int width, int height, int borderColour, int fillColour) {
  // An empty rectangle (a bevel box too small for a face) draws nothing.
  if (width <= 0 || height <= 0) return;
  gfx::SetColour(fillColour);
  gfx::FillRectangle(x, y, x + width - 1, y + height - 1);
  gfx::SetColour(borderColour);
  // The outline lies on the filled rectangle's edge: in the fill's colour
  // it changes no pixel.
  if (borderColour == fillColour) return;
  gfx::RectangleOutline(x, y, x + width - 1, y + height - 1);
}

void DrawBevelBox(BevelStyle style, int x, int y, int width, int height, int thickness,
                  int fillColour) {
  const int t = thickness;
  if (fillColour != kNoFill) {
    FillRect(x + t + 1, y + t + 1, width - 2 * (t + 1), height - 2 * (t + 1), fillColour,
             fillColour);
  }
  const int right = x + width - 1;
  const int bottom = y + height - 1;
  const bool raised = style == BevelStyle::Raised;
  const int left = raised ? kBevelLight : kBevelDark;
  const int rightColour = raised ? kBevelDark : kBevelLight;
  const int top = raised ? kBevelLightest : kBevelDarkest;
  const int bottomColour = raised ? kBevelDarkest : kBevelLightest;

  // The bands in this order: where they meet on the corner diagonals the
  // later one wins. Each band is followed by a line along one of its edges
  // in its colour; a band's fill includes its edges as lines, so the line
  // paints nothing new and only the pen moves to where the line would end.
  FillQuadrilateral(x, y, x, bottom, x + t, bottom - t, x + t, y + t, left);
  LineAlongBand(x, bottom);
  FillQuadrilateral(right, y, right, bottom, right - t, bottom - t, right - t, y + t, rightColour);
  LineAlongBand(right, bottom);
  FillQuadrilateral(x + 1, y, right - 1, y, right - 1 - t, y + t, x + 1 + t, y + t, top);
  LineAlongBand(x + 1 + t, y + t);
  FillQuadrilateral(x + 1, bottom, right - 1, bottom, right - 1 - t, bottom - t, x + 1 + t,
                    bottom - t, bottomColour);
  LineAlongBand(right - 1, bottom);
}

void DrawIconPanel() {
  const Rect& panel = layout.iconPanel;
  DrawBevelBox(BevelStyle::Raised, panel.x, panel.y, panel.width, panel.height, 4, kFace);
  for (int i = 0; i < 3; ++i) {
    DrawBevelBox(BevelStyle::Sunken, panel.x + 14 + 36 * i, panel.y + 11, 28, 28, 1, kFace);
    pc98::BlitMask16x16(panel.x + 22 + 36 * i, panel.y + 18, kIconLetters[i].data(), kLetterShadow,
                        layout.bytesPerLine);
    pc98::BlitMask16x16(panel.x + 20 + 36 * i, panel.y + 17, kIconLetters[i].data(), kInk,
                        layout.bytesPerLine);
  }
}

void DrawKeyDigit(int index, int x, int y) {
  if (index < 0 || index >= kMenuEntries) return;  // there are digits 1 to 10 only
  pc98::BlitMask8x8(x, y, kKeyCapDigits[index], kInk, layout.screenWidth / 8);
}

void DrawKeyCap(int n) {
  const Rect& menu = layout.menuPanel;
  const int i = n - 1;
  DrawBevelBox(BevelStyle::Raised, menu.x + 20, menu.y + 47 + 29 * i, 16, 16, 1, kFace);
  DrawKeyDigit(i, menu.x + 24, menu.y + 51 + 29 * i);
}

void DrawMenu(int count, const char* title, const char* const* labels) {
  const Rect& menu = layout.menuPanel;
  const int mx = menu.x;
  const int my = menu.y;
  const int mw = menu.width;
  DrawBevelBox(BevelStyle::Raised, mx, my, mw, menu.height, 4, kFace);
  DrawBevelBox(BevelStyle::Raised, mx + 12, my + 12, mw - 24, 24, 1, kFace);
  FillRect(mx + 15, my + 15, mw - 30, 18, kHighlight, kHighlight);
  // Centred over the title bar; the division is unsigned as in the menu's
  // 16-bit arithmetic (titles are never wider than the bar).
  const uint16_t room = static_cast<uint16_t>((mw - 24) - 8 * static_cast<int>(std::strlen(title)));
  pc98::DrawText(mx + 12 + static_cast<int16_t>(room / 2u), my + 16, title,
                 pc98::TextColour(kInk, kHighlight), layout.screenWidth);
  for (int i = 0; i < count; ++i) {
    const int top = my + 43 + 29 * i;
    DrawBevelBox(BevelStyle::Sunken, mx + 12, top, mw - 24, 24, 1, kButton);
    DrawKeyCap(i + 1);
    pc98::DrawText(mx + 44, top + 4, labels[i], pc98::TextColour(kInk, kButton),
                   layout.screenWidth);
  }
}

void DrawMenuPanel() {
  static const char* labels[kMenuEntries];
  for (int i = 0; i < kMenuEntries; ++i) labels[i] = platform::Sjis(kMenuEntryLabels[i]);
  DrawMenu(kMenuEntries, platform::Sjis(kMenuTitle), labels);
}

void MarkMenuEntry(uint16_t commandCode, MenuMark mark) {
  const int i = commandCode - kFirstMenuCommand;
  if (i < 0 || i >= kMenuEntries) return;  // not a menu command
  const Rect& menu = layout.menuPanel;
  const int colour = mark == MenuMark::On ? kHighlight : kFace;
  FillRect(menu.x + 23, menu.y + 50 + 29 * i, 10, 10, colour, colour);
  DrawKeyDigit(i, menu.x + 24, menu.y + 51 + 29 * i);
}

void DrawPageFrame() {
  const Rect& frame = layout.pageFrame;
  // The face goes around the page window only: the window is painted black
  // over it at the end, and the bevel lies outside the window.
  constexpr int kBorder = 16;
  if (frame.width > 2 * kBorder && frame.height > 2 * kBorder) {
    const int innerHeight = frame.height - 2 * kBorder;
    FillRect(frame.x, frame.y, frame.width, kBorder, kFace, kFace);
    FillRect(frame.x, frame.y + frame.height - kBorder, frame.width, kBorder, kFace, kFace);
    FillRect(frame.x, frame.y + kBorder, kBorder, innerHeight, kFace, kFace);
    FillRect(frame.x + frame.width - kBorder, frame.y + kBorder, kBorder, innerHeight, kFace,
             kFace);
  } else {
    FillRect(frame.x, frame.y, frame.width, frame.height, kFace, kFace);
  }
  DrawBevelBox(BevelStyle::Sunken, frame.x + 8, frame.y + 8, frame.width - 16, frame.height - 16, 7,
               kNoFill);
  layout.pageWindow =
      Rect{static_cast<int16_t>(frame.x + 16), static_cast<int16_t>(frame.y + 16),
           static_cast<int16_t>(frame.width - 32), static_cast<int16_t>(frame.height - 32)};
  const Rect& window = layout.pageWindow;
  FillRect(window.x, window.y, window.width, window.height, kBlack, kBlack);
}

void DrawScreenFrame(EgcUse egc) {
  ReadScreenResolution();
  layout.iconPanel = Rect{0, 0, 128, 48};
  DrawIconPanel();
  layout.menuPanel = Rect{0, 48, 128, static_cast<int16_t>(layout.screenHeight - 48)};
  DrawMenuPanel();
  layout.pageFrame =
      Rect{128, 0, static_cast<int16_t>(layout.screenWidth - 128), layout.screenHeight};
  DrawPageFrame();
  gfx::SetShownPage(0);
  if (egc == EgcUse::On) {
    const Rect& window = layout.pageWindow;
    pc98::DrawText(window.x + window.width - 10, window.y + window.height - 26, "*",
                   pc98::TextColour(kHighlight, kBlack), layout.screenWidth);
  }
}

int MenuKeyAt(int x, int y) {
  auto inside = [x, y](int left, int top, int width, int height) {
    return x >= left && x < left + width && y >= top && y < top + height;
  };
  const Rect& frame = layout.pageFrame;
  // In the full-screen layout the page frame covers the menu.
  if (inside(frame.x, frame.y, frame.width, frame.height)) return 0;
  const Rect& menu = layout.menuPanel;
  for (int i = 0; i < kMenuEntries; ++i) {
    // The entry's button, as DrawMenu draws it.
    if (inside(menu.x + 12, menu.y + 43 + 29 * i, menu.width - 24, 24)) return i + 1;
  }
  return 0;
}

}  // namespace qob::ui
