// The view loop, the mapping of keys to view commands and the information
// window.
#include "view/view_loop.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "container/fax_file.h"
#include "pc98/keyboard.h"
#include "platform/codepage.h"
#include "platform/crtbios.h"
#include "platform/dos.h"
#include "platform/mouse.h"
#include "ui/frame.h"
#include "ui/windows.h"
#include "view/scroll_engine.h"
#include "view/viewport.h"

namespace qob::view {
namespace {

using platform::Sjis;

// Page turns go up to page 98 while the last page is not known.
constexpr int kLastReachablePage = 98;

// Key sense group 7 bits of the arrow keys.
constexpr uint8_t kArrowKeyGroup = 7;
constexpr uint8_t kUpBit = 0x04;     // key 3Ah
constexpr uint8_t kLeftBit = 0x08;   // key 3Bh
constexpr uint8_t kRightBit = 0x10;  // key 3Ch
constexpr uint8_t kDownBit = 0x20;   // key 3Dh

// The information window: 320 x 60 pixels, with a border of 8 and 4 pixels
// saved around it. Its text starts 4 pixels in, so 39 cells of 8 pixels fit
// a line.
constexpr int kInfoWidth = 320;
constexpr int kInfoHeight = 60;
constexpr int kInfoColumns = (kInfoWidth - 8) / 8;

// A Shift-JIS name that fits `columns` cells: longer names keep their end,
// cut at a character boundary, after "...".
std::string FitName(const std::string& name, int columns) {
  if (int(name.size()) <= columns) return name;
  const size_t keep = size_t(columns - 3);
  size_t start = 0;
  while (name.size() - start > keep) {
    const uint8_t byte = uint8_t(name[start]);
    const bool lead = platform::IsSjisLeadByte(byte);
    start += lead && start + 1 < name.size() ? 2 : 1;
  }
  return "..." + name.substr(start);
}

// Whether the last view was left because a file was dropped on the window.
bool leftForDroppedFile = false;

// A drag of the page with the left button: where it was pressed and the
// scroll position then.
struct PageDrag {
  bool active = false;
  int pressX = 0, pressY = 0;
  int16_t startX = 0, startY = 0;
};

// One scroll step in the arrow's direction, as a held arrow makes it.
void StepView(ViewState& state, pc98::KeyCode arrow) {
  const int moved = stepScroll(state, arrow);
  if (moved == 0) return;
  // Drops the repeats the held arrow has queued, so that letting go stops
  // the picture at once.
  pc98::FlushKeyboard();
  ScrollEngine::scroll(state, arrow, moved);
}

// The pointer's travel in whole scroll steps, rounded to the nearest.
int WholeSteps(int distance, int step) {
  const int steps = (std::abs(distance) + step / 2) / step;
  return distance < 0 ? -steps : steps;
}

// Steps one way along one axis until the position reaches the target or
// would pass it; positions and steps are those of the arrows, so a limit's
// short step is taken as the arrows take it.
void StepTowards(ViewState& state, int16_t& position, int target, pc98::KeyCode back,
                 pc98::KeyCode forth) {
  if (position == target) return;
  const bool forward = position < target;
  for (;;) {
    const int16_t before = position;
    StepView(state, forward ? forth : back);
    if (position == before || position == target) return;
    if (forward ? position > target : position < target) return;
  }
}

// The page follows the pointer: it moves by the pointer's travel since the
// press, rounded to whole steps, however far the pointer goes.
void DragPage(ViewState& state, const PageDrag& drag, int x, int y) {
  const int step = state.scroll.step;
  const int targetX =
      std::clamp(drag.startX - WholeSteps(x - drag.pressX, step) * step, 0, int(state.maxX));
  const int targetY =
      std::clamp(drag.startY - WholeSteps(y - drag.pressY, step) * step, 0, int(state.maxY));
  StepTowards(state, state.currentScrollX(), targetX, pc98::kKeyLeft, pc98::kKeyRight);
  StepTowards(state, state.currentScrollY(), targetY, pc98::kKeyUp, pc98::kKeyDown);
}

// Takes one event of the mouse: a wheel notch is one scroll step (down, up,
// right or left), a press in the page window starts dragging the page, and
// moves and the release carry the drag on.
void FollowMouse(ViewState& state, PageDrag& drag) {
  const std::optional<platform::mouse::MouseEvent> event = platform::mouse::TakeEvent();
  if (!event) return;
  using Kind = platform::mouse::MouseEvent::Kind;
  switch (event->kind) {
    case Kind::Wheel:
      if (event->wheelY != 0) {
        StepView(state, event->wheelY > 0 ? pc98::kKeyDown : pc98::kKeyUp);
      } else if (event->wheelX != 0) {
        StepView(state, event->wheelX > 0 ? pc98::kKeyRight : pc98::kKeyLeft);
      }
      break;
    case Kind::Press: {
      const ui::Rect& window = state.window;
      drag.active = event->x >= window.x && event->x < window.x + window.width &&
                    event->y >= window.y && event->y < window.y + window.height;
      drag.pressX = event->x;
      drag.pressY = event->y;
      drag.startX = state.currentScrollX();
      drag.startY = state.currentScrollY();
      break;
    }
    case Kind::Motion:
    case Kind::Release:
      if (drag.active) DragPage(state, drag, event->x, event->y);
      if (event->kind == Kind::Release) drag.active = false;
      break;
  }
}

}  // namespace

uint16_t ZoomCommand(ZoomLevel zoom) {
  switch (zoom) {
    case ZoomLevel::Full:
      return pc98::kZoomFull;
    case ZoomLevel::Half:
      return pc98::kZoomHalf;
    case ZoomLevel::Quarter:
      return pc98::kZoomQuarter;
  }
  return pc98::kZoomFull;
}

uint16_t runView(ZoomLevel zoom, int width, int height) {
  ViewState& state = CurrentViewState();
  state.zoom = zoom;
  state.window = ui::CurrentScreenLayout().pageWindow;
  state.pageWidth = int16_t(width);
  state.pageHeight = int16_t(height);
  prepareView(state);
  // Keys typed and clicks made while the page was drawn are dropped.
  pc98::FlushKeyboard();
  platform::mouse::DropEvents();
  const uint16_t own = ZoomCommand(zoom);
  PageDrag drag;
  for (;;) {
    // A file dropped on the window is opened in place of this one: the view
    // is left as by ESC (the full-screen layout first, then the file).
    if (platform::mouse::FileDropPending()) {
      leftForDroppedFile = true;
      return pc98::kEscape;
    }
    // Every poll and key sense is an input request, which the machine paces
    // to the PC-98's display rate: the loop needs no pause of its own.
    if (const uint16_t command = readViewCommand(own)) return command;
    const pc98::KeyCode arrow = readArrowKeys();
    if (arrow != 0) {
      StepView(state, arrow);
      continue;
    }
    // The mouse moves the page when no arrow is held: one event a pass, so
    // that the wheel's steps come at a held arrow's pace.
    FollowMouse(state, drag);
  }
}

bool TakeLeftForDroppedFile() {
  const bool left = leftForDroppedFile;
  leftForDroppedFile = false;
  return left;
}

uint16_t readViewCommand(uint16_t ownZoomCode) {
  pc98::KeyCode key = pc98::PollKey();
  if (key == pc98::kNoKey) return 0;
  key = mapViewKey(key);
  const container::FaxFile& file = container::CurrentFaxFile();
  const bool rawBitmap = file.format == container::FaxFormat::RawBitmap;
  switch (key) {
    case pc98::kEscape:
    case pc98::kQuit:
    case pc98::kRotateRight:
    case pc98::kRotateLeft:
    case pc98::kZoomNext:
    case pc98::kZoomPrev:
      return key;
    case pc98::kZoomFull:
    case pc98::kZoomHalf:
    case pc98::kZoomQuarter:
    case pc98::kFullScreen:
      return key == ownZoomCode ? 0 : key;
    case pc98::kPrevPage:
      return !rawBitmap && file.currentPage > 0 ? key : 0;
    case pc98::kNextPage: {
      const bool more = file.currentPage < file.lastPage ||
                        (file.lastPage < 0 && file.currentPage < kLastReachablePage);
      return !rawBitmap && more ? key : 0;
    }
    case pc98::kInfo:
      showPageInfo();
      return 0;
    default:
      return 0;
  }
}

pc98::KeyCode mapViewKey(pc98::KeyCode key) {
  if (key == pc98::kKeyRollUp) return pc98::kPrevPage;
  if (key == pc98::kKeyRollDown) return pc98::kNextPage;
  if (key >= 0x80) return key;
  // The digit keys do what the function key of the same number does.
  if (key >= '1' && key <= '9') return pc98::KeyCode(key + (pc98::kZoomFull - '1'));
  const bool shift = (platform::crtbios::ShiftStatus() & kShiftStatusBit) != 0;
  const uint8_t withShift = uint8_t(shift ? key | 0x80 : key);
  for (size_t i = 0; i < CommandKeyTable.size(); ++i) {
    if (CommandKeyTable[i] != 0 && CommandKeyTable[i] == withShift) {
      return pc98::KeyCode(pc98::kZoomFull + i);
    }
  }
  if (withShift == kZoomNextKey) return pc98::kZoomNext;
  if (withShift == kZoomPrevKey) return pc98::kZoomPrev;
  return key;
}

pc98::KeyCode readArrowKeys() {
  const uint8_t down = platform::crtbios::KeySense(kArrowKeyGroup);
  if (down & kRightBit) return pc98::kKeyRight;
  if (down & kLeftBit) return pc98::kKeyLeft;
  if (down & kDownBit) return pc98::kKeyDown;
  if (down & kUpBit) return pc98::kKeyUp;
  return 0;
}

void showPageInfo() {
  const ui::Rect& window = CurrentViewState().window;
  const int x = window.x + (window.width - kInfoWidth) / 2;
  const int y = window.y + (window.height - kInfoHeight) / 2;
  ui::SaveScreenRect(x - 8, y - 4, kInfoWidth + 16, kInfoHeight + 8);
  ui::OpenTextWindow(nullptr, x, y, kInfoWidth, kInfoHeight);

  const container::FaxFile& file = container::CurrentFaxFile();
  ui::SetTextCursor(0, 0);
  // The name as the host holds it, not the alias it may have been opened by.
  const std::string name = platform::HostNameToSjis(platform::dos::HostFileName(file.name));
  ui::PrintText("%s", FitName(name, kInfoColumns).c_str());
  ui::SetTextCursor(2, 1);
  ui::PrintText(Sjis("用  紙 : %s"), file.width == container::kWidthA4 ? "A4" : "B4");
  ui::SetTextCursor(17, 1);
  ui::PrintText(Sjis("分解能 : %s"), file.resolution == 1 ? "Fine" : "Normal");
  ui::SetTextCursor(2, 2);
  // A raw bitmap shows "None"; a TIFF page its own coding (G4, RLE, ...).
  const container::ImageCoding coding = container::CurrentImageCoding(file);
  if (coding == container::ImageCoding::None) {
    ui::PrintText("%s", Sjis("符号化 : None"));
  } else {
    // Six cells are left before the line count: the two long names shorten.
    const char* name = coding == container::ImageCoding::PackBits ? "PackB"
                       : coding == container::ImageCoding::Deflate
                           ? "Flate"
                           : container::ImageCodingName(coding);
    ui::PrintText(Sjis("符号化 : %s"), name);
  }
  ui::SetTextCursor(17, 2);
  ui::PrintText(Sjis("ライン : %4d (%4d)"), file.decodedLines, file.errorLines);

  pc98::ReadKey();  // any key closes the window; it is consumed
  ui::CloseTextWindow();
  ui::RestoreScreenRect(x - 8, y - 4, kInfoWidth + 16, kInfoHeight + 8);
}

}  // namespace qob::view
