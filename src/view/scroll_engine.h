// The scroll engine: brings the drawing area up to date after a scroll step,
// by moving its VRAM contents and drawing only the strip the move uncovers.
#pragma once

#include "pc98/key_codes.h"
#include "view/viewport.h"

namespace qob::view {

class ScrollEngine {
 public:
  // After stepScroll moved the view by `moved` pixels in the arrow's
  // direction: at Full upright or upside down with state.scroll.mode Redraw
  // the whole area is drawn again; otherwise the area's VRAM moves (through
  // the EGC when state.scroll.egc is On) and the uncovered strip is drawn.
  static void scroll(ViewState& state, pc98::KeyCode arrow, int moved);
};

// The ways the drawing area's picture moves in VRAM.
enum class VramMove { Up, Down, Left, Right };

// Moves the picture of the area (x, y, width, height) by `distance` pixels
// (a multiple of 8) in all four planes of the drawing page: byte copies plane
// by plane, or word moves of the EGC. The strip left behind keeps its old
// contents.
void MoveAreaBytes(int x, int y, int width, int height, VramMove move, int distance);
void MoveAreaEgc(int x, int y, int width, int height, VramMove move, int distance);

}  // namespace qob::view
