// The viewport: where the page window shows the displayed image, kept per
// zoom level for the whole run, its layout when a view is entered, and the
// scroll steps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc98/key_codes.h"
#include "ui/frame.h"
#include "view/view_types.h"

namespace qob::view {

inline constexpr int kZoomLevelCount = 3;

// How a scroll step brings the drawing area up to date: Redraw (/SN) draws
// the whole area again where that is fast (full size, upright or upside
// down) and moves VRAM otherwise; Move (/SS) always moves VRAM and draws the
// uncovered strip.
enum class ScrollMode : int16_t { Redraw = 0, Move = 1 };

// How the view scrolls, as the command line set it for the run.
struct ScrollSettings {
  int16_t step = 16;                     // pixels per scroll step: 8, 16 or 32
  ScrollMode mode = ScrollMode::Redraw;  // how a step updates the area
  ui::EgcUse egc = ui::EgcUse::Off;      // VRAM moves through the EGC
};

struct ViewState {
  ZoomLevel zoom = ZoomLevel::Full;                  // the view being shown
  ViewDirection direction = ViewDirection::Upright;  // the current turn
  // Per zoom level: the displayed-image coordinates of the drawing area's
  // top-left pixel (never negative), and the direction the pair was last laid
  // out for (-1 before the first layout).
  std::array<int16_t, kZoomLevelCount> scrollX{};
  std::array<int16_t, kZoomLevelCount> scrollY{};
  std::array<int16_t, kZoomLevelCount> scrollDirection{-1, -1, -1};
  ui::Rect window{144, 16, 480, 368};  // the page window of the layout
  int16_t dW = 0, dH = 0;              // the displayed image's size
  // The drawing area: where the displayed image appears inside the window.
  int16_t drawX = 0, drawY = 0, drawW = 0, drawH = 0;
  int16_t maxX = 0, maxY = 0;  // the largest scroll position of the current zoom
  // The page shown: FaxFile.width and totalLines, set by the view loop.
  int16_t pageWidth = 1728, pageHeight = 0;
  ScrollSettings scroll;

  int16_t& currentScrollX() { return scrollX[std::size_t(zoom)]; }
  int16_t& currentScrollY() { return scrollY[std::size_t(zoom)]; }
};

// The run's one ViewState.
ViewState& CurrentViewState();
ViewDirection GetViewDirection();
void SetViewDirection(ViewDirection direction);
// All three zoom levels' scroll positions to 0 (a file is opened).
void ResetScrollPositions();
// How the run's view scrolls from now on.
void SetScrollSettings(const ScrollSettings& settings);

// Lays out and draws the view for state.zoom in state.window: keeps the zoom's
// position unless it was laid out for another direction, centres an image
// smaller than the window (horizontally on a multiple of 8), fills the
// window (colour 0 at Full, 11 reduced), clamps the position and draws.
// The page is state.pageWidth x state.pageHeight.
void prepareView(ViewState& state);

// One step of state.scroll.step in the arrow's direction (kKeyUp,
// kKeyLeft, kKeyRight, kKeyDown) on the zoom's position, clamped to 0 and
// maxX/maxY: the pixels moved, 0 at a limit.
int stepScroll(ViewState& state, pc98::KeyCode arrow);

}  // namespace qob::view
