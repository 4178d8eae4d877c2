// The browser page's front end: presents the shown graphics page on the
// page's canvas when it has changed and the program waits or polls for
// input, paces polling loops to the PC-98's display rate, hands every wait
// back to the browser (through Asyncify, so the page stays responsive while
// the program blocks), and gives the page's keys, mouse and dropped files to
// the program as the desktop window does. The page's side is the object
// `Module.qobHost` of web/qob-page.js.
#include "platform/web_front.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/crtbios.h"
#include "platform/headless_front.h"
#include "platform/key_script.h"
#include "platform/mouse.h"
#include "platform/pacing.h"
#include "platform/screen_image.h"
#include "platform/vram.h"

namespace qob::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The page presents at most this often; the browser shows a frame per
// display refresh whatever is drawn between.
constexpr double kPageRefreshRate = 60;
// The longest wait while nothing changes: a safety net, not a pace.
constexpr double kIdleWakeMilliseconds = 500;

// A page event as the page's script queues it: the kind in bits 16 and up,
// SHIFT in bit 8, the key or byte in bits 0-7. A text event's characters (a
// drop's host path) come separately, as UTF-8; a mouse event's screen pixel
// (a wheel's notches right and down) and its clicks as three numbers.
enum class PageEvent : int {
  None = 0,
  FunctionKey = 1,
  EditKey = 2,
  Byte = 3,
  Text = 4,
  PressLeft = 5,
  Move = 6,
  ReleaseLeft = 7,
  PressRight = 8,
  Wheel = 9,
  Drop = 10,
};
constexpr int kEventKindShift = 16;
constexpr int kEventShiftHeld = 0x100;
constexpr int kEventValueMask = 0xFF;
constexpr int kFunctionKeys = 10;
constexpr int kEditKeys = static_cast<int>(console::EditKey::Help) + 1;
constexpr int kTextCapacity = 4096;

// The keys held on the page: the key-sense group 7 bits of the arrows in bits
// 0-7 and SHIFT in bit 8.
constexpr int kHeldArrowsMask = 0xFF;
constexpr int kHeldShift = 0x100;

constexpr size_t kFramePixels = static_cast<size_t>(kScreenWidth) * kScreenHeight;

// clang-format off
EM_JS(void, qob_web_present, (const uint8_t* rgba, int graphics), {
  Module.qobHost.present(HEAPU8.subarray(rgba, rgba + 640 * 400 * 4), graphics != 0);
});

EM_JS(void, qob_web_wait, (double milliseconds, int idle), {
  Asyncify.handleSleep(function(wakeUp) { Module.qobHost.wait(milliseconds, idle != 0, wakeUp); });
});

EM_JS(int, qob_web_next_event, (char* text, int capacity, int* numbers), {
  var event = Module.qobHost.nextEvent();
  if (!event) return 0;
  if (event.text !== undefined) stringToUTF8(event.text, text, capacity);
  HEAP32[numbers >> 2] = event.x | 0;
  HEAP32[(numbers >> 2) + 1] = event.y | 0;
  HEAP32[(numbers >> 2) + 2] = event.clicks | 0;
  return event.code;
});

EM_JS(int, qob_web_held_keys, (), {
  return Module.qobHost.heldKeys();
});

EM_JS(void, qob_web_set_title, (const char* title), {
  Module.qobHost.setTitle(UTF8ToString(title));
});

EM_JS(void, qob_web_collect_shots, (), {
  Module.qobHost.collectShots();
});

EM_JS(void, qob_web_script_done, (), {
  Module.qobHost.scriptDone();
});
// clang-format on

class WebFrontEnd : public FrontEnd {
 public:
  explicit WebFrontEnd(bool keysFromHost)
      : keysFromHost_(keysFromHost), pacer_(kPageRefreshRate), lastYield_(Clock::now()) {}

  void ShowGraphics(bool on) override {
    graphics_ = on;
    Present(true);
  }

  void Service(InputRequest request) override {
    ReportScriptProgress();
    TakePageInput();
    switch (request) {
      case InputRequest::Read:
        if (console::PendingInput() > 0) break;
        WaitForPage();
        return;
      case InputRequest::Wait:
        if (console::PendingInput() > 0 || mouse::EventPending() || mouse::FileDropPending()) {
          break;
        }
        WaitForPage();
        return;
      case InputRequest::ReadyTest:
      case InputRequest::KeySense:
        PacePoll(request);
        return;
    }
    YieldWhenDue();
  }

  void SetTitle(const std::string& title) override { qob_web_set_title(title.c_str()); }

  // A page is not closed by the program's user: leaving it ends everything.
  bool closed() const override { return false; }
  void Close() override { ReportScriptProgress(); }

 private:
  // Nothing can change until the page says something: show the screen and
  // give the browser the time until it does. With a key script as the
  // keyboard the script acts after each request, so the wait is one frame.
  void WaitForPage() {
    Present(false);
    if (keysFromHost_) {
      Wait(kIdleWakeMilliseconds, WaitKind::ForPage);
    } else {
      WaitUntil(Clock::now() + pacer_.frame());
    }
  }

  // A polling loop runs one pass per PC-98 frame; when nothing is held,
  // typed or waiting for it, it waits for the page instead.
  void PacePoll(InputRequest request) {
    if (pacer_.IsLoopPoll(request, Clock::now()) && console::PendingInput() == 0) {
      if (keysFromHost_ && Idle()) {
        WaitForPage();
      } else {
        PresentWhenDue();
        WaitUntil(pacer_.frameEnd());
      }
      pacer_.StartFrame(request, Clock::now());
    }
    PresentWhenDue();
    YieldWhenDue();
  }

  bool Idle() const {
    return crtbios::HostArrows() == 0 && console::PendingInput() == 0 && !mouse::EventPending() &&
           !mouse::FileDropPending();
  }

  void WaitUntil(Clock::time_point deadline) {
    const std::chrono::duration<double, std::milli> left = deadline - Clock::now();
    Wait(left.count());
  }

  // Hands control to the browser for up to `milliseconds` (less when a page
  // event arrives), then takes the page's input. The page knows a wait for
  // its events (the program idles) from one that paces the program.
  enum class WaitKind { Pacing, ForPage };
  void Wait(double milliseconds, WaitKind kind = WaitKind::Pacing) {
    qob_web_wait(milliseconds > 0 ? milliseconds : 0, kind == WaitKind::ForPage ? 1 : 0);
    lastYield_ = Clock::now();
    TakePageInput();
  }

  // A program that runs without waiting (a key script, a long decode) still
  // lets the browser paint and take events once per PC-98 frame.
  void YieldWhenDue() {
    if (Clock::now() - lastYield_ < pacer_.frame()) return;
    Present(false);
    Wait(0);
  }

  void PresentWhenDue() {
    const Clock::time_point now = Clock::now();
    if (!pacer_.PresentDue(now)) return;
    Present(false);
    pacer_.Presented(now);
  }

  // The shots the key script has written go to the page; once its last
  // token has been taken the page is told, once.
  void ReportScriptProgress() {
    if (keysFromHost_) return;
    qob_web_collect_shots();
    const KeyScript* script = ActiveKeyScript();
    if (!scriptDoneReported_ && script != nullptr && script->finished()) {
      scriptDoneReported_ = true;
      qob_web_script_done();
    }
  }

  void TakePageInput() {
    char text[kTextCapacity];
    int numbers[3];
    for (;;) {
      text[0] = '\0';
      const int event = qob_web_next_event(text, kTextCapacity, numbers);
      if (event == 0) break;
      if (keysFromHost_) GivePageEvent(event, text, numbers);
    }
    if (!keysFromHost_) return;
    const int held = qob_web_held_keys();
    crtbios::SetHostArrows(static_cast<uint8_t>(held & kHeldArrowsMask));
    crtbios::SetHostShift((held & kHeldShift) != 0);
  }

  static void GivePageEvent(int event, const char* text, const int (&numbers)[3]) {
    const auto kind = static_cast<PageEvent>(event >> kEventKindShift);
    const int value = event & kEventValueMask;
    const bool shift = (event & kEventShiftHeld) != 0;
    switch (kind) {
      case PageEvent::FunctionKey:
        if (value < kFunctionKeys) {
          console::TypeBytes(console::DefinedKeyBytes(console::FunctionKeyOffset(value, shift),
                                                      console::kFunctionKeyRecordBytes));
        }
        break;
      case PageEvent::EditKey:
        if (value < kEditKeys) {
          auto key = static_cast<console::EditKey>(value);
          if (key == console::EditKey::HomeClr && shift) key = console::EditKey::ShiftHomeClr;
          console::TypeBytes(
              console::DefinedKeyBytes(console::EditKeyOffset(key), console::kEditKeyRecordBytes));
        }
        break;
      case PageEvent::Byte:
        console::TypeByte(static_cast<uint8_t>(value));
        break;
      case PageEvent::Text:
        console::TypeBytes(TypedTextToSjis(text));
        break;
      case PageEvent::PressLeft:
        mouse::PressLeft(numbers[0], numbers[1], numbers[2] >= 2 ? 2 : 1);
        break;
      case PageEvent::Move:
        mouse::MoveTo(numbers[0], numbers[1]);
        break;
      case PageEvent::ReleaseLeft:
        mouse::ReleaseLeft(numbers[0], numbers[1]);
        break;
      case PageEvent::PressRight:
        mouse::PressRight();
        break;
      case PageEvent::Wheel:
        mouse::TurnWheel(numbers[0], numbers[1]);
        break;
      case PageEvent::Drop:
        mouse::DropFile(text);
        break;
      case PageEvent::None:
        break;
    }
  }

  // Shows the shown page, unless it is the frame already on the canvas.
  void Present(bool force) {
    Vram& vram = MachineVram();
    std::array<uint32_t, 16> colours;
    for (int i = 0; i < 16; ++i) {
      const PaletteEntry& entry = vram.palette[i];
      // Bytes red, green, blue, alpha in memory, as the canvas takes them.
      colours[i] = 0xFF000000u | uint32_t(entry.blue & 15) * 17 << 16 |
                   uint32_t(entry.green & 15) * 17 << 8 | uint32_t(entry.red & 15) * 17;
    }
    const bool planesChanged = vram.TakeChanged();
    if (!force && !planesChanged && presented_ && presentedGraphics_ == graphics_ &&
        presentedColours_ == colours) {
      return;
    }
    presentedColours_ = colours;
    presentedGraphics_ = graphics_;
    presented_ = true;

    frame_.resize(kFramePixels);
    if (graphics_) {
      image_.Draw(vram, colours, colours[0], frame_.data(), kScreenWidth * 4, kScreenWidth,
                  kScreenHeight);
    } else {
      // The text screen is hidden behind a black graphics plane when the
      // graphics screen is off.
      std::fill(frame_.begin(), frame_.end(), 0xFF000000u);
    }
    qob_web_present(reinterpret_cast<const uint8_t*>(frame_.data()), graphics_ ? 1 : 0);
  }

  bool keysFromHost_;
  bool graphics_ = false;
  bool scriptDoneReported_ = false;
  PollPacer pacer_;
  Clock::time_point lastYield_;  // when the browser last had control
  ScreenImage image_;
  // The frame on the canvas, to present only what changed.
  bool presented_ = false;
  bool presentedGraphics_ = false;
  std::array<uint32_t, 16> presentedColours_{};
  std::vector<uint32_t> frame_;  // RGBA pixels handed to the canvas
};

}  // namespace

std::unique_ptr<FrontEnd> OpenViewerFrontEnd(const FrontEndSettings& settings) {
  if (settings.video == VideoMode::Headless) return std::make_unique<HeadlessFrontEnd>();
  return std::make_unique<WebFrontEnd>(settings.keysFromHost);
}

}  // namespace qob::platform
