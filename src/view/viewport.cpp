// The viewport: the view state of the run, the layout of a view and the
// scroll steps.
#include "view/viewport.h"

#include "view/blitters.h"

namespace qob::view {
namespace {

// The window is filled black at full size, where the blitters write only the
// fourth plane, and mid grey around a reduced page.
constexpr int kFullWindowColour = 0;
constexpr int kReducedWindowColour = 11;

}  // namespace

// The static is built on the first call and then shared, so a change made through one reference is
// seen through the others.
ViewState& CurrentViewState() {
  static ViewState state;
  return state;
}

ViewDirection GetViewDirection() {
  return CurrentViewState().direction;
}

void SetViewDirection(ViewDirection direction) {
  CurrentViewState().direction = direction;
}

// Only the positions change here. The scroll limits and the recorded directions stay as the last
// layout left them.
void ResetScrollPositions() {
  ViewState& state = CurrentViewState();
  state.scrollX.fill(0);
  state.scrollY.fill(0);
}

void SetScrollSettings(const ScrollSettings& settings) {
  CurrentViewState().scroll = settings;
}

void prepareView(ViewState& state) {
  const size_t z = size_t(state.zoom);
  // The recorded direction starts at -1, which no direction equals, so a zoom's first layout
  // starts at the top left. After a turn, each zoom level resets when it is next laid out.
  if (state.scrollDirection[z] != int16_t(state.direction)) {
    state.scrollDirection[z] = int16_t(state.direction);
    state.scrollX[z] = 0;
    state.scrollY[z] = 0;
  }
  const int W = state.pageWidth, H = state.pageHeight;
  const DisplayedSize size = DisplayedImageSize(state.zoom, state.direction, W, H);
  state.dW = int16_t(size.width);
  state.dH = int16_t(size.height);

  const ui::Rect& window = state.window;
  if (window.width > state.dW) {
    state.drawW = state.dW;
    // Masking with ~7 rounds the left margin down to a multiple of 8: an image 380 wide in a
    // window 480 wide has a margin of 50, which becomes 48.
    state.drawX = int16_t(window.x + ((window.width - state.dW) / 2 & ~7));
  } else {
    state.drawW = window.width;
    state.drawX = window.x;
  }
  if (window.height > state.dH) {
    state.drawH = state.dH;
    state.drawY = int16_t(window.y + (window.height - state.dH) / 2);
  } else {
    state.drawH = window.height;
    state.drawY = window.y;
  }

  const int colour = state.zoom == ZoomLevel::Full ? kFullWindowColour : kReducedWindowColour;
  ui::FillRect(window.x, window.y, window.width, window.height, colour, colour);

  // The drawing area is never larger than the image, so neither limit is negative, and an image
  // that fits gives 0. An image 1728 wide in a 480 window gives 1248.
  state.maxX = int16_t(state.dW - state.drawW);
  state.maxY = int16_t(state.dH - state.drawH);
  if (state.scrollX[z] > state.maxX) state.scrollX[z] = state.maxX;
  if (state.scrollY[z] > state.maxY) state.scrollY[z] = state.maxY;

  drawRegion(state.zoom, state.direction, state.scrollX[z], state.scrollY[z], state.drawX,
             state.drawY, state.drawW, state.drawH, W, H);
}

// Call prepareView first for the current zoom, because maxX and maxY hold the limits of the last
// layout only.
int stepScroll(ViewState& state, pc98::KeyCode arrow) {
  const int step = state.scroll.step;
  // Towards 0 (up, left) or towards the limit (down, right).
  auto back = [step](int16_t& position) {
    if (position <= 0) return 0;
    const int moved = position < step ? position : step;
    position = int16_t(position - moved);
    return moved;
  };
  auto forth = [step](int16_t& position, int16_t limit) {
    if (position >= limit) return 0;
    // The last step is cut short: at position 1240 with limit 1248 and step 16, it moves and
    // returns 8.
    const int moved = limit - position < step ? limit - position : step;
    position = int16_t(position + moved);
    return moved;
  };
  switch (arrow) {
    case pc98::kKeyUp:
      return back(state.currentScrollY());
    case pc98::kKeyLeft:
      return back(state.currentScrollX());
    case pc98::kKeyDown:
      return forth(state.currentScrollY(), state.maxY);
    case pc98::kKeyRight:
      return forth(state.currentScrollX(), state.maxX);
    default:
      return 0;
  }
}

}  // namespace qob::view
