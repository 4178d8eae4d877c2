// The graphics library's drawing operations done one pixel at a time, as
// the first version of the library did them: the reference that the library's
// row and word fills are held to, pixel for pixel.
#pragma once

namespace qob::pixeldrawing {

// Each paints in `colour` (0-15) on the drawing page, clipped to the screen,
// the same pixels as the library's operation of the same name.
void Line(int x1, int y1, int x2, int y2, int colour);
void RectangleOutline(int x1, int y1, int x2, int y2, int colour);
void FillRectangle(int x1, int y1, int x2, int y2, int colour);
void FillPolygon4(const int (&x)[4], const int (&y)[4], int colour);

// The frame's bevelled box as the frame draws it, from the operations above:
// style 0 raised, else sunken; fill -1 leaves the face.
void BevelBox(int style, int x, int y, int width, int height, int thickness, int fill);

}  // namespace qob::pixeldrawing
