// The screen frame: the layout of icon panel, menu panel, page frame and
// page window, the two palettes, the drawing primitives of the whole user
// interface, and the menu with its key caps and the mark of the active entry.
#pragma once

#include <cstdint>

#include "platform/vram.h"

namespace qob::ui {

struct Rect {
  int16_t x, y, width, height;
};

struct ScreenLayout {
  int16_t screenWidth, screenHeight, bytesPerLine;
  Rect iconPanel, menuPanel, pageFrame, pageWindow;
};

// Whether the page view moves VRAM through the EGC (/EGC, /NOEGC or the
// probe of the BIOS work byte); the frame marks it with a "*".
enum class EgcUse : int16_t { Off = 0, On = 1 };

const ScreenLayout& CurrentScreenLayout();
// Sets the page frame (normal or full screen); DrawPageFrame derives the
// page window from it.
void SetPageFrame(Rect frame);
// Takes the screen size and bytes per line from the graphics mode.
void ReadScreenResolution();

const platform::Palette& DefaultPalette();
const platform::Palette& MonoPalette();

// A line from (x1, y1) to (x2, y2), both ends included.
void DrawLine(int x1, int y1, int x2, int y2, int colour);
// The rectangle filled with fillColour, then its one-pixel outline in borderColour.
void FillRect(int x, int y, int width, int height, int borderColour, int fillColour);
// How a bevelled box stands out of the screen: lit from the top left, or
// sunk into it.
enum class BevelStyle : int16_t { Raised = 0, Sunken = 1 };
// A bevelled box; fillColour -1 leaves the face.
void DrawBevelBox(BevelStyle style, int x, int y, int width, int height, int thickness,
                  int fillColour);

// Computes the layout and draws the whole frame, with the mark of the EGC's
// use in the page window's corner when it is On, then shows page 0.
void DrawScreenFrame(EgcUse egc);
void DrawIconPanel();
void DrawMenuPanel();
// Draws the page frame and sets the page window from it.
void DrawPageFrame();
void DrawMenu(int count, const char* title, const char* const* labels);
// Entry n (1-based) key cap, and the 8x8 digit `index` (0-9) at (x, y).
void DrawKeyCap(int n);
void DrawKeyDigit(int index, int x, int y);
// Whether a menu entry's key cap is marked, as the current zoom's is.
enum class MenuMark { Off, On };
// Marks or unmarks the menu entry of a menu command (ZoomFull to Quit).
void MarkMenuEntry(uint16_t commandCode, MenuMark mark);

// The menu entry (1-10, the number of its function key) whose button covers
// screen pixel (x, y) while the menu is visible; 0 elsewhere, and everywhere
// in the full-screen layout.
int MenuKeyAt(int x, int y);

}  // namespace qob::ui
