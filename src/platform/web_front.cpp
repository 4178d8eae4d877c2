// The browser page's front end: presents the shown graphics page on the
// page's canvas when the program waits or polls for input, paces polling
// loops to the display rate, hands every wait back to the browser (through
// Asyncify, so the page stays responsive while the program blocks), and maps
// the page's key events to the PC-98 keys. The page's side is the object
// `Module.qobHost` of web/qob-page.js.
#include "platform/web_front.h"

#include <emscripten.h>
#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/crtbios.h"
#include "platform/headless_front.h"
#include "platform/key_script.h"
#include "platform/vram.h"

namespace qob::platform {
namespace {

// The PC-98's display rate, which paces polling loops: a held arrow advances
// 56.4 steps a second whatever the host's refresh.
constexpr double kRefreshMilliseconds = 1000.0 / 56.4;

// A page event as the page's script queues it: the kind in bits 16 and up,
// SHIFT in bit 8, the key or byte in bits 0-7. A text event's characters
// come separately, as UTF-8.
enum class PageEvent : int { None = 0, FunctionKey = 1, EditKey = 2, Byte = 3, Text = 4 };
constexpr int kEventKindShift = 16;
constexpr int kEventShiftHeld = 0x100;
constexpr int kEventValueMask = 0xFF;
constexpr int kFunctionKeys = 10;
constexpr int kEditKeys = static_cast<int>(console::EditKey::Help) + 1;
constexpr int kTextCapacity = 256;

// The keys held on the page: the key-sense group 7 bits of the arrows in bits
// 0-7 and SHIFT in bit 8.
constexpr int kHeldArrowsMask = 0xFF;
constexpr int kHeldShift = 0x100;

constexpr size_t kFrameBytes = static_cast<size_t>(kScreenWidth) * kScreenHeight * 4;

// clang-format off
EM_JS(void, qob_web_present, (const uint8_t* rgba, int graphics), {
  Module.qobHost.present(HEAPU8.subarray(rgba, rgba + 640 * 400 * 4), graphics != 0);
});

EM_JS(void, qob_web_wait, (double milliseconds), {
  Asyncify.handleSleep(function(wakeUp) { Module.qobHost.wait(milliseconds, wakeUp); });
});

EM_JS(int, qob_web_next_event, (char* text, int capacity), {
  var event = Module.qobHost.nextEvent();
  if (!event) return 0;
  if (event.text !== undefined) stringToUTF8(event.text, text, capacity);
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

// Converts typed text (UTF-8) to code page 932; characters that have no
// Shift-JIS form are dropped, as a window's text input drops them.
std::vector<uint8_t> TextToSjis(const char* text) {
  std::vector<uint8_t> bytes;
  iconv_t converter = iconv_open("CP932", "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return bytes;
  std::string input(text);
  char* in = input.data();
  size_t inLeft = input.size();
  while (inLeft > 0) {
    char out[16];
    char* outPointer = out;
    size_t outLeft = sizeof out;
    const size_t result = iconv(converter, &in, &inLeft, &outPointer, &outLeft);
    bytes.insert(bytes.end(), out, outPointer);
    if (result == static_cast<size_t>(-1) && errno != E2BIG) {
      // Skip the character that does not convert: its lead byte and its
      // continuation bytes.
      do {
        ++in;
        --inLeft;
      } while (inLeft > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80);
    }
  }
  iconv_close(converter);
  return bytes;
}

class WebFrontEnd : public FrontEnd {
 public:
  explicit WebFrontEnd(bool keysFromHost) : keysFromHost_(keysFromHost) {
    periodStart_ = emscripten_get_now();
    lastYield_ = periodStart_;
  }

  void ShowGraphics(bool on) override {
    graphics_ = on;
    Present(true);
  }

  void Service(InputRequest request) override {
    ReportScriptProgress();
    TakePageInput();
    double now = emscripten_get_now();
    if (now - periodStart_ >= kRefreshMilliseconds) StartPeriod(now);
    if (request == InputRequest::Read) {
      if (console::PendingInput() > 0) {
        YieldWhenDue(now);
        return;
      }
      // The program waits: show what it has drawn, then give the browser the
      // time until input or the next refresh.
      Present(false);
      Wait(periodStart_ + kRefreshMilliseconds - now);
      return;
    }
    // A poll. The second poll of the same kind within one refresh means the
    // program is looping: wait until the next refresh (or input), so that a
    // loop runs once per refresh and a held arrow gives one step per refresh.
    const unsigned kind = 1u << static_cast<int>(request);
    if ((pollsThisPeriod_ & kind) != 0 && console::PendingInput() == 0) {
      Wait(periodStart_ + kRefreshMilliseconds - now);
      now = emscripten_get_now();
      if (now - periodStart_ >= kRefreshMilliseconds) StartPeriod(now);
    } else {
      YieldWhenDue(now);
    }
    pollsThisPeriod_ |= kind;
  }

  void SetTitle(const std::string& title) override { qob_web_set_title(title.c_str()); }

  // A page is not closed by the program's user: leaving it ends everything.
  bool closed() const override { return false; }
  void Close() override { ReportScriptProgress(); }

 private:
  void StartPeriod(double now) {
    // Periods follow on from each other; after a long pause they restart.
    periodStart_ += kRefreshMilliseconds;
    if (now - periodStart_ >= kRefreshMilliseconds) periodStart_ = now;
    pollsThisPeriod_ = 0;
    Present(false);
  }

  // Hands control to the browser for up to `milliseconds` (less when a page
  // event arrives), then takes the page's input.
  void Wait(double milliseconds) {
    qob_web_wait(milliseconds > 0 ? milliseconds : 0);
    lastYield_ = emscripten_get_now();
    TakePageInput();
  }

  // A program that runs without waiting (a key script, a long decode) still
  // lets the browser paint and take events once per refresh.
  void YieldWhenDue(double now) {
    if (now - lastYield_ < kRefreshMilliseconds) return;
    Present(false);
    Wait(0);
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
    for (;;) {
      text[0] = '\0';
      const int event = qob_web_next_event(text, kTextCapacity);
      if (event == 0) break;
      if (keysFromHost_) TypePageEvent(event, text);
    }
    if (!keysFromHost_) return;
    const int held = qob_web_held_keys();
    crtbios::SetHostArrows(static_cast<uint8_t>(held & kHeldArrowsMask));
    crtbios::SetHostShift((held & kHeldShift) != 0);
  }

  static void TypePageEvent(int event, const char* text) {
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
        console::TypeBytes(TextToSjis(text));
        break;
      case PageEvent::None:
        break;
    }
  }

  // Shows the shown page, unless it is the frame already on the canvas.
  void Present(bool force) {
    const Vram& vram = MachineVram();
    std::array<uint32_t, 16> colours;
    for (int i = 0; i < 16; ++i) {
      const PaletteEntry& entry = vram.palette[i];
      // Bytes red, green, blue, alpha in memory, as the canvas takes them.
      colours[i] = 0xFF000000u | uint32_t(entry.blue & 15) * 17 << 16 |
                   uint32_t(entry.green & 15) * 17 << 8 | uint32_t(entry.red & 15) * 17;
    }
    bool same =
        !force && presented_ && presentedGraphics_ == graphics_ && presentedColours_ == colours;
    for (int plane = 0; plane < kPlaneCount && same; ++plane) {
      same = std::memcmp(presentedPlanes_[plane].data(), vram.ShownPlane(plane), kPlaneBytes) == 0;
    }
    if (same) return;
    for (int plane = 0; plane < kPlaneCount; ++plane) {
      std::memcpy(presentedPlanes_[plane].data(), vram.ShownPlane(plane), kPlaneBytes);
    }
    presentedColours_ = colours;
    presentedGraphics_ = graphics_;
    presented_ = true;

    frame_.resize(kFrameBytes / 4);
    for (int offset = 0; offset < kPlaneBytes; ++offset) {
      const uint8_t p0 = presentedPlanes_[0][offset], p1 = presentedPlanes_[1][offset],
                    p2 = presentedPlanes_[2][offset], p3 = presentedPlanes_[3][offset];
      uint32_t* pixel = &frame_[static_cast<size_t>(offset) * 8];
      for (int bit = 0; bit < 8; ++bit) {
        const int shift = 7 - bit;
        const int index = (p0 >> shift & 1) | (p1 >> shift & 1) << 1 | (p2 >> shift & 1) << 2 |
                          (p3 >> shift & 1) << 3;
        // The text screen is hidden behind a black graphics plane when the
        // graphics screen is off.
        pixel[bit] = graphics_ ? colours[index] : 0xFF000000u;
      }
    }
    qob_web_present(reinterpret_cast<const uint8_t*>(frame_.data()), graphics_ ? 1 : 0);
  }

  bool keysFromHost_;
  bool graphics_ = false;
  bool scriptDoneReported_ = false;
  double periodStart_ = 0;
  double lastYield_ = 0;          // when the browser last had control
  unsigned pollsThisPeriod_ = 0;  // one bit per kind of poll seen in this refresh
  // The frame on the canvas, to present only what changed.
  bool presented_ = false;
  bool presentedGraphics_ = false;
  std::array<uint32_t, 16> presentedColours_{};
  std::array<std::array<uint8_t, kPlaneBytes>, kPlaneCount> presentedPlanes_{};
  std::vector<uint32_t> frame_;  // RGBA pixels handed to the canvas
};

}  // namespace

std::unique_ptr<FrontEnd> OpenViewerFrontEnd(const FrontEndSettings& settings) {
  if (settings.video == VideoMode::Headless) return std::make_unique<HeadlessFrontEnd>();
  return std::make_unique<WebFrontEnd>(settings.keysFromHost);
}

}  // namespace qob::platform
