// The graphics library of the PC-98 screen: the 640x400 16-colour mode, the
// palette, the drawing and shown pages, and the few drawing operations the
// frame uses. It draws into the emulated VRAM with the charger off.
#pragma once

#include <cstdint>

#include "platform/vram.h"

namespace qob::platform::gfx {

// Switches the display to 640x400 in 16 colours (opening the window of the
// front end on first use) and back to the default (text) mode.
void SetGraphicsMode();
void RestoreDefaultMode();

void LoadPalette(const Palette& palette);
void SetDrawPage(int page);
void SetShownPage(int page);
// Clears the drawing page to colour 0 in all four planes.
void ClearScreen();
// The current mode's resolution.
int ResolutionX();
int ResolutionY();

// Drawing in the current colour; coordinates are clipped to the screen.
void SetColour(int colour);
void MoveTo(int x, int y);
void LineTo(int x, int y);  // inclusive of both end points; the pen moves to (x, y)
void RectangleOutline(int x1, int y1, int x2, int y2);  // corners inclusive
void FillRectangle(int x1, int y1, int x2, int y2);     // corners inclusive, solid
// Fills the quadrilateral with corners p0..p3 (in order) and its boundary.
void FillPolygon4(const int (&x)[4], const int (&y)[4]);

bool GraphicsModeOn();

// The library's state, one of the machine's units. Its power-on state:
// colour 15, the pen at (0, 0), text mode.
struct GraphicsState {
  int colour = 15;  // the current drawing colour, a palette index
  int penX = 0;     // the pen position of MoveTo/LineTo
  int penY = 0;
  bool graphicsMode = false;
};

}  // namespace qob::platform::gfx
