// The per-file loop: identify the file, produce a page, run the view, act on
// its command; a page turn produces the next page, everything else runs the
// view again on the same page image.
#include "control/view_file.h"

#include "container/fax_file.h"
#include "control/page_producer.h"
#include "control/path_argument.h"
#include "control/run_settings.h"
#include "pc98/key_codes.h"
#include "platform/codepage.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "t4/decode_log.h"
#include "t4/decode_page.h"
#include "ui/frame.h"
#include "ui/windows.h"
#include "view/view_loop.h"
#include "view/viewport.h"

namespace qob::control {

// The command codes a view returns.
using enum pc98::Command;

namespace {

// Width of the menu and icon panels left of the page frame.
constexpr int16_t kPanelWidth = 128;

// Any code other than half or quarter gives Full, so an unexpected zoom value still yields a
// usable level.
view::ZoomLevel ZoomLevelOf(uint16_t zoom) {
  switch (zoom) {
    case kZoomHalf:
      return view::ZoomLevel::Half;
    case kZoomQuarter:
      return view::ZoomLevel::Quarter;
    default:
      return view::ZoomLevel::Full;
  }
}

// Positive turns go left, negative ones right, in the numbering 0 upright, 1 left, 2 upside down,
// 3 right. Adding 4 keeps the dividend from going negative: upright turned by -1 is (0 - 1 + 4) %
// 4 = 3, where a bare -1 % 4 would stay -1.
view::ViewDirection Turned(view::ViewDirection direction, int quarterTurns) {
  int value = (static_cast<int>(direction) + quarterTurns + 4) % 4;
  return static_cast<view::ViewDirection>(value);
}

}  // namespace

// Turns a relative zoom step into the absolute code it leads to, so that ViewFile's switch handles
// only the three zoom codes. The steps wrap round: next from quarter gives full, previous from
// full gives quarter. Other commands pass through unchanged.
uint16_t ResolveZoomStep(uint16_t command, uint16_t zoom) {
  if (command == kZoomNext) {
    return zoom == kZoomFull ? kZoomHalf : zoom == kZoomHalf ? kZoomQuarter : kZoomFull;
  }
  if (command == kZoomPrev) {
    return zoom == kZoomFull ? kZoomQuarter : zoom == kZoomQuarter ? kZoomHalf : kZoomFull;
  }
  return command;
}

void EnterFullScreenLayout() {
  const ui::ScreenLayout& layout = ui::CurrentScreenLayout();
  ui::SetPageFrame({0, 0, layout.screenWidth, layout.screenHeight});
  ui::DrawPageFrame();
}

void LeaveFullScreenLayout() {
  const ui::ScreenLayout& layout = ui::CurrentScreenLayout();
  // The frame starts right of the panels: a 640-pixel screen leaves 640 - 128 = 512 pixels. The
  // subtraction is done in int, so the braces need the cast back.
  ui::SetPageFrame({kPanelWidth, 0, static_cast<int16_t>(layout.screenWidth - kPanelWidth),
                    layout.screenHeight});
  ui::DrawIconPanel();
  ui::DrawMenuPanel();
  ui::DrawPageFrame();
}

// Returns 1 when the page was produced, 0 after showing why it was not. The caller owns
// logFailureShown, which limits the log message to one per ViewFile call however many pages are
// turned.
int DecodeCurrentPage(bool& logFailureShown) {
  container::FaxFile& fax = container::CurrentFaxFile();
  bool rawBitmap = fax.format == container::FaxFormat::RawBitmap;
  // Cleared for each page, so the count does not carry over from the page before.
  fax.errorLines = 0;
  ui::OpenMessageBox(ui::MessageBoxKind::Progress);
  ui::MessagePrintCentred("%s", platform::Sjis(rawBitmap ? "リード中です" : "デコード中です"));
  const RunSettings& settings = CurrentRunSettings();
  t4::DecodeOptions options = DecodeOptionsOf(settings);
  int unloggedPage = -1;
  // The callback only notes the page number; the message waits until the progress box has been
  // closed.
  options.logUnavailable = [&](int page) { unloggedPage = page; };
  const ProducedPage page = ProducePage(options);
  ui::CloseMessageBox();
  if (unloggedPage >= 0 && !logFailureShown) {
    logFailureShown = true;
    ui::ShowMessage("%s", t4::DecodeLogFailureMessage(unloggedPage).c_str());
  }
  if (page.outcome != PageOutcome::Produced) {
    ui::ShowMessage("%s", ProducedPageMessage(page));
    return 0;
  }
  return 1;
}

// Returns 0 only for the quit command, which also ends a selector that called it; Escape and
// failures return 1. Zoom, direction and full screen are set up once per call and outlast page
// turns.
int ViewFile(const char* fileName) {
  container::FaxFile& fax = container::CurrentFaxFile();
  const RunSettings& settings = CurrentRunSettings();
  int fullScreen = 0;
  fax.name = DrivePrefix() + fileName;
  uint16_t zoom = settings.initialZoom;
  view::SetViewDirection(static_cast<view::ViewDirection>(settings.initialDirection));
  fax.lastPage = -1;
  fax.currentPage = 0;
  view::ResetScrollPositions();
  view::SetScrollSettings(ScrollSettingsOf(settings));
  // The title names the file as the host holds it, which an alias or a
  // name typed in another case does not show.
  const std::string titleName = platform::HostNameToUtf8(platform::dos::HostFileName(fax.name));
  platform::SetWindowTitle(titleName.c_str());
  // A local destructor restores the title on each return, and also when a mapping failure unwinds
  // through here to the recovery point.
  struct TitleReset {
    ~TitleReset() { platform::SetWindowTitle(nullptr); }
  } titleReset;
  bool logFailureShown = false;
  // The file may be read in another format than the chosen one; the next
  // file (and the selector's mask) starts from the chosen one again.
  struct FormatReset {
    ~FormatReset() { container::CurrentFaxFile().format = CurrentRunSettings().chosenFormat; }
  } formatReset;

  int identified = IdentifyFile(settings, FormatChoiceOf(settings, false));
  if (identified < 0) {
    ui::ShowMessage("%s", IdentifyMessage(identified));
    return 1;
  }
  for (;;) {
    const ui::Rect window = ui::CurrentScreenLayout().pageWindow;
    ui::FillRect(window.x, window.y, window.width, window.height, 0, 0);
    if (DecodeCurrentPage(logFailureShown) == 0) {
      // The caller expects the panels back, so a return from full screen first restores the framed
      // layout.
      if (fullScreen == 1) LeaveFullScreenLayout();
      return 1;
    }
    platform::SetWindowTitle(titleName.c_str(), fax.currentPage + 1, fax.lastPage + 1);
    bool pageChanged = false;
    while (!pageChanged) {
      uint16_t marked = 0;
      if (fullScreen == 0) {
        ui::MarkMenuEntry(zoom, ui::MenuMark::On);
        marked = zoom;
      }
      // Zoom and rotation commands come back here without decoding again; only a page turn leaves
      // this inner loop.
      uint16_t command = view::runView(ZoomLevelOf(zoom), fax.width, fax.totalLines);
      if (fullScreen == 0) ui::MarkMenuEntry(marked, ui::MenuMark::Off);
      command = ResolveZoomStep(command, zoom);
      switch (command) {
        case kEscape:
          // Escape steps back one level: from full screen to the framed layout, and only from
          // there out of the file.
          if (fullScreen == 0) return 1;
          fullScreen = 0;
          LeaveFullScreenLayout();
          break;
        case kZoomFull:
        case kZoomHalf:
        case kZoomQuarter:
          zoom = command;
          break;
        case kFullScreen:
          if (fullScreen == 1) {
            fullScreen = 0;
            LeaveFullScreenLayout();
          } else {
            fullScreen = 1;
            EnterFullScreenLayout();
          }
          break;
        case kPrevPage:
          --fax.currentPage;
          pageChanged = true;
          break;
        case kNextPage:
          ++fax.currentPage;
          pageChanged = true;
          break;
        case kRotateRight:
          view::SetViewDirection(Turned(view::GetViewDirection(), -1));
          break;
        case kRotateLeft:
          view::SetViewDirection(Turned(view::GetViewDirection(), 1));
          break;
        case kQuit:
          if (fullScreen == 1) LeaveFullScreenLayout();
          return 0;
        default:
          break;  // anything else: the view runs again
      }
    }
  }
}

}  // namespace qob::control
