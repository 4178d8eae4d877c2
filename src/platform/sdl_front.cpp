// The SDL2 window front end: a window that fits the display, the shown
// graphics page presented (scaled, nearest-neighbour) when it has changed and
// the program waits or polls for input, polling loops paced to the PC-98's
// display rate, the host keyboard mapped to the PC-98 keys and the mouse and
// dropped files handed to the program.
#include "platform/sdl_front.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/crtbios.h"
#include "platform/front_end_module.h"
#include "platform/machine.h"
#include "platform/mouse.h"
#include "platform/pacing.h"
#include "platform/screen_image.h"

namespace qob::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Host keys that send a programmable key's definition.
struct MappedKey {
  SDL_Keycode host;
  console::EditKey key;
};
constexpr MappedKey kEditKeys[] = {
    {SDLK_PAGEUP, console::EditKey::RollUp}, {SDLK_PAGEDOWN, console::EditKey::RollDown},
    {SDLK_INSERT, console::EditKey::Ins},    {SDLK_DELETE, console::EditKey::Del},
    {SDLK_UP, console::EditKey::Up},         {SDLK_LEFT, console::EditKey::Left},
    {SDLK_RIGHT, console::EditKey::Right},   {SDLK_DOWN, console::EditKey::Down},
    {SDLK_HOME, console::EditKey::HomeClr},  {SDLK_END, console::EditKey::Help},
};

// Host keys that type one fixed byte. Space comes as text input.
struct ByteKey {
  SDL_Keycode host;
  uint8_t byte;
};
constexpr ByteKey kByteKeys[] = {
    {SDLK_ESCAPE, 0x1B},    {SDLK_RETURN, 0x0D}, {SDLK_KP_ENTER, 0x0D},
    {SDLK_BACKSPACE, 0x08}, {SDLK_TAB, 0x09},
};

// The window manager's frame around the window: border widths in pixels.
struct WindowFrame {
  int top = 0, left = 0, bottom = 0, right = 0;
  int width() const { return left + right; }
  int height() const { return top + bottom; }
};

// How long the window manager may take to tell the frame it puts around a
// newly shown window.
constexpr auto kFrameWait = std::chrono::milliseconds(100);

// The smallest window the user can make: a quarter of the screen's pixels.
constexpr int kMinimumWindowWidth = kScreenWidth / 2;
constexpr int kMinimumWindowHeight = kScreenHeight / 2;

// The longest sleep while nothing changes: a safety net, not a pace (two
// wake-ups a second cost nothing to speak of).
constexpr auto kIdleWake = std::chrono::milliseconds(500);

// The frame's face colour, for the bars beside a scaled screen.
constexpr int kFrameFaceIndex = 11;

// Set once the process has begun to exit (std::exit from anywhere).
bool& ProcessExiting() {
  static bool exiting = false;
  return exiting;
}

class SdlFrontEnd : public FrontEnd {
 public:
  SdlFrontEnd(int scale, bool keysFromHost)
      : forcedScale_(scale), keysFromHost_(keysFromHost), pacer_(DisplayRefreshRate()) {}
  // At the process's exit the window goes with the process: when the exit
  // comes from Xlib because the display went away, any further call to it
  // would only fail again, and the exit would never end.
  ~SdlFrontEnd() override {
    if (!ProcessExiting()) Close();
  }

  void ShowGraphics(bool on) override {
    graphics_ = on;
    if (on) OpenWindow();
    changed_ = true;
    PresentChanged(Clock::now());
  }

  void Service(InputRequest request) override {
    PumpEvents();
    if (closed_) return;
    switch (request) {
      case InputRequest::Read:
        if (console::PendingInput() > 0) return;
        WaitForHost();
        return;
      case InputRequest::Wait:
        if (console::PendingInput() > 0 || mouse::EventPending() || mouse::FileDropPending()) {
          return;
        }
        WaitForHost();
        return;
      case InputRequest::ReadyTest:
      case InputRequest::KeySense:
        PacePoll(request);
        return;
    }
  }

  void SetTitle(const std::string& title) override {
    title_ = title;
    if (window_ != nullptr) SDL_SetWindowTitle(window_, title_.c_str());
  }

  bool closed() const override { return closed_; }

  void Close() override {
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    window_ = nullptr;
    if (videoOpen_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    videoOpen_ = false;
  }

  void MarkVideoOpen() {
    videoOpen_ = true;
    // A file dropped on the window is opened; SDL may leave the event off.
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  }

 private:
  static double DisplayRefreshRate() {
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate >= 20 &&
        mode.refresh_rate <= 500) {
      return mode.refresh_rate;
    }
    return 60;
  }

  // The window, sized and placed to fit the display's usable area: the
  // largest scale up to kLargestFittingScale at which it fits with the
  // window manager's frame, centred; a forced scale too large for the area
  // puts the window at its top left.
  void OpenWindow() {
    if (window_ != nullptr || !videoOpen_) return;
    // The window's own pixels through the system's framebuffer: a 640x400
    // indexed screen needs no 3-D stack (software OpenGL alone costs tens of
    // megabytes).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Rect usable{0, 0, kScreenWidth, kScreenHeight};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) {
      if (SDL_GetDisplayBounds(0, &usable) != 0) usable = {0, 0, kScreenWidth, kScreenHeight};
    }
    int scale = forcedScale_ > 0 ? forcedScale_
                                 : FittingScale(usable.w, usable.h, 0, 0, kLargestFittingScale);
    window_ = SDL_CreateWindow(title_.c_str(), usable.x, usable.y, kScreenWidth * scale,
                               kScreenHeight * scale, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (window_ == nullptr) return;
    SDL_SetWindowMinimumSize(window_, kMinimumWindowWidth, kMinimumWindowHeight);
    PlaceWindow(scale, usable, WindowFrame{});
    SDL_ShowWindow(window_);
    // The frame is known once the window manager has taken the window.
    const WindowFrame frame = WaitForFrame();
    if (forcedScale_ == 0) {
      const int framed =
          FittingScale(usable.w, usable.h, frame.width(), frame.height(), kLargestFittingScale);
      if (framed != scale) {
        scale = framed;
        SDL_SetWindowSize(window_, kScreenWidth * scale, kScreenHeight * scale);
      }
    }
    PlaceWindow(scale, usable, frame);
    SDL_StartTextInput();
  }

  WindowFrame WaitForFrame() {
    WindowFrame frame;
    const Clock::time_point deadline = Clock::now() + kFrameWait;
    for (;;) {
      SDL_PumpEvents();
      if (SDL_GetWindowBordersSize(window_, &frame.top, &frame.left, &frame.bottom, &frame.right) !=
          0) {
        return WindowFrame{};  // the system does not tell: no frame
      }
      if (frame.width() + frame.height() > 0 || Clock::now() >= deadline) return frame;
      SDL_Delay(2);
    }
  }

  // SDL places the window's inside; the frame goes around it.
  void PlaceWindow(int scale, const SDL_Rect& usable, const WindowFrame& frame) {
    const int outerWidth = kScreenWidth * scale + frame.width();
    const int outerHeight = kScreenHeight * scale + frame.height();
    const bool fits = outerWidth <= usable.w && outerHeight <= usable.h;
    const int x = usable.x + frame.left + (fits ? (usable.w - outerWidth) / 2 : 0);
    const int y = usable.y + frame.top + (fits ? (usable.h - outerHeight) / 2 : 0);
    SDL_SetWindowPosition(window_, x, y);
  }

  // Nothing can change until the host says something: show the screen and
  // sleep until it does. With a key script as the keyboard the script acts
  // after each request, so the wait is one frame at most.
  void WaitForHost() {
    PresentBeforeWait();
    if (keysFromHost_) {
      SDL_Event event;
      const int wake = static_cast<int>(kIdleWake.count());
      if (SDL_WaitEventTimeout(&event, wake) != 0) HandleEvent(event);
      PumpEvents();
    } else {
      WaitUntil(Clock::now() + pacer_.frame());
    }
  }

  // A polling loop runs one pass per PC-98 frame. When nothing is held,
  // typed or waiting for it, nothing can change before a host event: the
  // loop then sleeps until one comes, instead of waking every frame.
  void PacePoll(InputRequest request) {
    const Clock::time_point now = Clock::now();
    // A key waiting is read at once.
    if (pacer_.IsLoopPoll(request, now) && console::PendingInput() == 0) {
      if (keysFromHost_ && Idle()) {
        WaitForHost();
      } else {
        PresentChanged(now);
        // A key typed meanwhile ends the wait of a key poll, to be read at
        // once; the key sense waits for its frame whatever comes (an arrow's
        // repeats would otherwise buy extra steps).
        WaitUntil(pacer_.frameEnd(), request == InputRequest::ReadyTest);
      }
      pacer_.StartFrame(request, Clock::now());
    }
    PresentChanged(Clock::now());
  }

  bool Idle() const {
    return crtbios::HostArrows() == 0 && console::PendingInput() == 0 && !mouse::EventPending() &&
           !mouse::FileDropPending();
  }

  // Sleeps until `deadline`, handling host events; returns early when one of
  // them closes the window or, with `untilInput`, makes input wait.
  void WaitUntil(Clock::time_point deadline, bool untilInput = true) {
    for (;;) {
      const Clock::time_point now = Clock::now();
      if (now >= deadline || closed_) return;
      // Whole milliseconds, rounded up, so that the wait never ends early.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
      SDL_Event event;
      if (SDL_WaitEventTimeout(&event, static_cast<int>(left)) != 0) {
        HandleEvent(event);
        PumpEvents();
        if (closed_ || (untilInput && console::PendingInput() > 0)) return;
      }
    }
  }

  void PumpEvents() {
    if (!videoOpen_) return;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) HandleEvent(event);
    // The keys held down now, for the key sense and the shift status.
    if (keysFromHost_ && window_ != nullptr && !closed_) {
      const Uint8* keys = SDL_GetKeyboardState(nullptr);
      uint8_t arrows = 0;
      if (keys[SDL_SCANCODE_UP]) arrows |= crtbios::kArrowUp;
      if (keys[SDL_SCANCODE_LEFT]) arrows |= crtbios::kArrowLeft;
      if (keys[SDL_SCANCODE_RIGHT]) arrows |= crtbios::kArrowRight;
      if (keys[SDL_SCANCODE_DOWN]) arrows |= crtbios::kArrowDown;
      crtbios::SetHostArrows(arrows);
      crtbios::SetHostShift((SDL_GetModState() & KMOD_SHIFT) != 0);
    }
  }

  void HandleEvent(const SDL_Event& event) {
    const bool fromUser = keysFromHost_ && !closed_;
    switch (event.type) {
      case SDL_QUIT:
        CloseByUser();
        break;
      case SDL_WINDOWEVENT:
        HandleWindowEvent(event.window);
        break;
      case SDL_KEYDOWN:
        if (fromUser) KeyDown(event.key.keysym);
        break;
      case SDL_TEXTINPUT:
        if (fromUser) console::TypeBytes(TypedTextToSjis(event.text.text));
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (fromUser) MouseButton(event.button);
        break;
      case SDL_MOUSEMOTION:
        if (fromUser && leftHeld_) {
          const ScreenPoint point = ScreenPointAt(event.motion.x, event.motion.y);
          mouse::MoveTo(point.x, point.y);
        }
        break;
      case SDL_MOUSEWHEEL:
        if (fromUser) Wheel(event.wheel);
        break;
      case SDL_DROPFILE:
        if (event.drop.file != nullptr) {
          if (fromUser) mouse::DropFile(event.drop.file);
          SDL_free(event.drop.file);
        }
        break;
      default:
        break;
    }
  }

  void HandleWindowEvent(const SDL_WindowEvent& window) {
    switch (window.event) {
      case SDL_WINDOWEVENT_CLOSE:
        CloseByUser();
        break;
      case SDL_WINDOWEVENT_EXPOSED:
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        // A new size gives a new window surface; either way the whole
        // screen goes out again.
        changed_ = true;
        PresentChanged(Clock::now());
        break;
      case SDL_WINDOWEVENT_FOCUS_LOST:
        crtbios::SetHostArrows(0);
        crtbios::SetHostShift(false);
        if (leftHeld_) {
          leftHeld_ = false;
          mouse::ReleaseLeft(lastPoint_.x, lastPoint_.y);
        }
        break;
      default:
        break;
    }
  }

  // The user closed the window: it goes away at once and the program, given
  // ESC for every key read, ends through its shutdown.
  void CloseByUser() {
    closed_ = true;
    if (window_ != nullptr) SDL_HideWindow(window_);
    crtbios::SetHostArrows(0);
    crtbios::SetHostShift(false);
  }

  ScreenPoint ScreenPointAt(int x, int y) {
    int width = kScreenWidth, height = kScreenHeight;
    if (window_ != nullptr) SDL_GetWindowSize(window_, &width, &height);
    lastPoint_ = ScreenPixelAt(PlaceScreen(width, height), x, y);
    return lastPoint_;
  }

  void MouseButton(const SDL_MouseButtonEvent& button) {
    const ScreenPoint point = ScreenPointAt(button.x, button.y);
    if (button.button == SDL_BUTTON_RIGHT) {
      if (button.type == SDL_MOUSEBUTTONDOWN) mouse::PressRight();
      return;
    }
    if (button.button != SDL_BUTTON_LEFT) return;
    if (button.type == SDL_MOUSEBUTTONDOWN) {
      // A press on the bars beside the screen is no press on the screen.
      if (!OnScreen(point)) return;
      leftHeld_ = true;
      mouse::PressLeft(point.x, point.y, button.clicks >= 2 ? 2 : 1);
    } else if (leftHeld_) {
      leftHeld_ = false;
      mouse::ReleaseLeft(point.x, point.y);
    }
  }

  void Wheel(const SDL_MouseWheelEvent& wheel) {
    const int flip = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
    int right = wheel.x * flip;
    int down = -wheel.y * flip;  // SDL counts away from the user as positive
    // Shift turns the wheel sideways.
    if ((SDL_GetModState() & KMOD_SHIFT) != 0) {
      right += down;
      down = 0;
    }
    mouse::TurnWheel(right, down);
  }

  void KeyDown(const SDL_Keysym& key) {
    const bool shift = (key.mod & KMOD_SHIFT) != 0;
    // F11 and Alt+Enter are the window's own: full screen on and off.
    const bool altEnter =
        (key.mod & KMOD_ALT) != 0 && (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER);
    if (key.sym == SDLK_F11 || altEnter) {
      ToggleFullScreen();
      return;
    }
    if (key.sym >= SDLK_F1 && key.sym <= SDLK_F10) {
      const int index = static_cast<int>(key.sym - SDLK_F1);
      console::TypeBytes(console::DefinedKeyBytes(console::FunctionKeyOffset(index, shift),
                                                  console::kFunctionKeyRecordBytes));
      return;
    }
    for (const MappedKey& mapped : kEditKeys) {
      if (mapped.host != key.sym) continue;
      console::EditKey editKey = mapped.key;
      if (editKey == console::EditKey::HomeClr && shift) editKey = console::EditKey::ShiftHomeClr;
      console::TypeBytes(
          console::DefinedKeyBytes(console::EditKeyOffset(editKey), console::kEditKeyRecordBytes));
      return;
    }
    for (const ByteKey& mapped : kByteKeys) {
      if (mapped.host == key.sym) {
        console::TypeByte(mapped.byte);
        return;
      }
    }
  }

  void ToggleFullScreen() {
    if (window_ == nullptr) return;
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    changed_ = true;
  }

  // Before the program waits: the last change goes out, but no sooner than
  // one refresh after the one before.
  void PresentBeforeWait() {
    NoteChanges();
    if (!changed_) return;
    if (!pacer_.PresentDue(Clock::now())) WaitUntil(pacer_.nextPresent());
    PresentChanged(Clock::now());
  }

  void NoteChanges() {
    const Vram& vram = MachineVram();
    if (MachineVram().TakeChanged()) changed_ = true;
    if (shownGraphics_ != graphics_ || shownPalette_ != PaletteBytes(vram.palette)) {
      changed_ = true;
    }
  }

  static std::array<uint8_t, 48> PaletteBytes(const Palette& palette) {
    std::array<uint8_t, 48> bytes{};
    for (size_t i = 0; i < palette.size(); ++i) {
      bytes[3 * i] = palette[i].red;
      bytes[3 * i + 1] = palette[i].green;
      bytes[3 * i + 2] = palette[i].blue;
    }
    return bytes;
  }

  // The palette in the window's pixel format, each 4-bit level times 17; all
  // black while the graphics screen is off (the text screen is hidden behind
  // a black graphics plane).
  std::array<uint32_t, 16> Colours(const SDL_PixelFormat* format) const {
    std::array<uint32_t, 16> colours{};
    const Palette& palette = MachineVram().palette;
    for (size_t i = 0; i < colours.size(); ++i) {
      colours[i] = graphics_ ? SDL_MapRGB(format, uint8_t((palette[i].red & 15) * 17),
                                          uint8_t((palette[i].green & 15) * 17),
                                          uint8_t((palette[i].blue & 15) * 17))
                             : SDL_MapRGB(format, 0, 0, 0);
    }
    return colours;
  }

  // Shows the screen when it has changed and a refresh has passed since the
  // last present.
  void PresentChanged(Clock::time_point now) {
    NoteChanges();
    if (!changed_ || window_ == nullptr || !pacer_.PresentDue(now)) return;
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return;
    const Vram& vram = MachineVram();
    if (surface->format->BytesPerPixel == 4) {
      const std::array<uint32_t, 16> colours = Colours(surface->format);
      if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
      image_.Draw(vram, colours, colours[kFrameFaceIndex], surface->pixels, surface->pitch,
                  surface->w, surface->h);
      if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    } else {
      // A display of another depth: drawn in 32 bits, then converted.
      SDL_Surface* staging =
          SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_ARGB8888);
      if (staging == nullptr) return;
      const std::array<uint32_t, 16> colours = Colours(staging->format);
      image_.Draw(vram, colours, colours[kFrameFaceIndex], staging->pixels, staging->pitch,
                  staging->w, staging->h);
      SDL_BlitSurface(staging, nullptr, surface, nullptr);
      SDL_FreeSurface(staging);
    }
    SDL_UpdateWindowSurface(window_);
    changed_ = false;
    shownGraphics_ = graphics_;
    shownPalette_ = PaletteBytes(vram.palette);
    pacer_.Presented(now);
  }

  int forcedScale_;  // QOB_SCALE, or 0 to fit the display
  bool keysFromHost_;
  PollPacer pacer_;
  bool videoOpen_ = false;
  bool graphics_ = false;
  bool closed_ = false;
  bool changed_ = true;    // the screen differs from what the window shows
  bool leftHeld_ = false;  // a left press went to the program and is not released yet
  ScreenPoint lastPoint_{0, 0};
  bool shownGraphics_ = false;              // what the window shows: graphics on or off
  std::array<uint8_t, 48> shownPalette_{};  // and in which palette
  std::string title_ = "QOB";
  SDL_Window* window_ = nullptr;
  ScreenImage image_;
};

}  // namespace

std::unique_ptr<FrontEnd> OpenSdlFrontEnd(int scale, bool keysFromHost, std::string& error) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = SDL_GetError();
    if (error.empty()) error = "no display";
    return nullptr;
  }
  // Without a display SDL falls back on drivers that show nothing; only a
  // user who asks for one of them (SDL_VIDEODRIVER) gets it.
  const char* driver = SDL_GetCurrentVideoDriver();
  const std::string name = driver != nullptr ? driver : "";
  if ((name == "offscreen" || name == "dummy") && SDL_getenv("SDL_VIDEODRIVER") == nullptr) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    error = "no display (DISPLAY and WAYLAND_DISPLAY lead to no screen)";
    return nullptr;
  }
  // Registered after the machine that will hold the front end exists, so it
  // runs before the machine is destroyed at exit.
  static const bool exitNoted = std::atexit([] { ProcessExiting() = true; }) == 0;
  (void)exitNoted;
  auto frontEnd = std::make_unique<SdlFrontEnd>(scale, keysFromHost);
  frontEnd->MarkVideoOpen();
  return frontEnd;
}

}  // namespace qob::platform

// The window module's entry: what the viewer looks up when it loads the
// module.
extern "C" const qob::platform::WindowModule* QobWindowModule() {
  static constexpr qob::platform::WindowModule module{qob::platform::kWindowModuleInterface,
                                                      sizeof(qob::platform::Machine),
                                                      &qob::platform::OpenSdlFrontEnd};
  return &module;
}
