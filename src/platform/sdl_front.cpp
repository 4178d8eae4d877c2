// The SDL2 window front end: presents the shown graphics page (scaled,
// nearest-neighbour) when the program waits or polls for input, paces polling
// loops to the display refresh and maps the host keyboard to the PC-98 keys.
#include "platform/sdl_front.h"

#include <SDL.h>
#include <iconv.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/console.h"
#include "platform/crtbios.h"
#include "platform/headless_front.h"
#include "platform/machine.h"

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

// Converts text input (UTF-8) to code page 932; characters that have no
// Shift-JIS form are dropped.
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
      // Skip the character that does not convert: its UTF-8 lead byte and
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

class SdlFrontEnd : public FrontEnd {
 public:
  SdlFrontEnd(int scale, bool keysFromHost) : scale_(scale), keysFromHost_(keysFromHost) {
    SDL_DisplayMode mode;
    int rate = 60;
    if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate >= 20 &&
        mode.refresh_rate <= 500) {
      rate = mode.refresh_rate;
    }
    refresh_ =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    periodStart_ = Clock::now();
  }
  ~SdlFrontEnd() override { Close(); }

  void ShowGraphics(bool on) override {
    graphics_ = on;
    if (on) OpenWindow();
    Present(true);
  }

  void Service(InputRequest request) override {
    PumpEvents();
    if (closed_) return;
    const Clock::time_point now = Clock::now();
    if (now - periodStart_ >= refresh_) StartPeriod(now);
    if (request == InputRequest::Read) {
      if (console::PendingInput() > 0) return;
      // The program waits: show what it has drawn, then sleep until input or
      // the next refresh.
      Present(false);
      WaitUntil(periodStart_ + refresh_);
      return;
    }
    // A poll. The second poll of the same kind within one refresh means the
    // program is looping: sleep until the next refresh (or input), so that a
    // loop runs once per refresh and a held arrow gives one step per refresh.
    const unsigned kind = 1u << static_cast<int>(request);
    if ((pollsThisPeriod_ & kind) != 0 && console::PendingInput() == 0) {
      WaitUntil(periodStart_ + refresh_);
      if (Clock::now() - periodStart_ >= refresh_) StartPeriod(Clock::now());
    }
    pollsThisPeriod_ |= kind;
  }

  void SetTitle(const std::string& title) override {
    title_ = title;
    if (window_ != nullptr) SDL_SetWindowTitle(window_, title_.c_str());
  }

  bool closed() const override { return closed_; }

  void Close() override {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    if (videoOpen_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    videoOpen_ = false;
  }

  void MarkVideoOpen() { videoOpen_ = true; }

 private:
  void OpenWindow() {
    if (window_ != nullptr || !videoOpen_) return;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // nearest-neighbour
    window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               kScreenWidth * scale_, kScreenHeight * scale_, SDL_WINDOW_SHOWN);
    if (window_ == nullptr) return;
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_ == nullptr) return;
    SDL_RenderSetLogicalSize(renderer_, kScreenWidth, kScreenHeight);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 kScreenWidth, kScreenHeight);
    SDL_StartTextInput();
  }

  void StartPeriod(Clock::time_point now) {
    // Periods follow on from each other; after a long pause they restart.
    periodStart_ += refresh_;
    if (now - periodStart_ >= refresh_) periodStart_ = now;
    pollsThisPeriod_ = 0;
    Present(false);
  }

  // Sleeps until `deadline`, handling host events; returns early when one of
  // them makes input wait or closes the window.
  void WaitUntil(Clock::time_point deadline) {
    for (;;) {
      const Clock::time_point now = Clock::now();
      if (now >= deadline) return;
      // Whole milliseconds, rounded up, so that the wait never ends early.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
      SDL_Event event;
      if (SDL_WaitEventTimeout(&event, static_cast<int>(left)) != 0) {
        HandleEvent(event);
        PumpEvents();
        if (closed_ || console::PendingInput() > 0) return;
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
    switch (event.type) {
      case SDL_QUIT:
        CloseByUser();
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) CloseByUser();
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED) Present(true);
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
          crtbios::SetHostArrows(0);
          crtbios::SetHostShift(false);
        }
        break;
      case SDL_KEYDOWN:
        if (keysFromHost_ && !closed_) KeyDown(event.key.keysym);
        break;
      case SDL_TEXTINPUT:
        if (keysFromHost_ && !closed_) console::TypeBytes(TextToSjis(event.text.text));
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

  void KeyDown(const SDL_Keysym& key) {
    const bool shift = (key.mod & KMOD_SHIFT) != 0;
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

  // Shows the shown page, unless it is the frame already on screen.
  void Present(bool force) {
    if (renderer_ == nullptr || texture_ == nullptr) return;
    const Vram& vram = MachineVram();
    std::array<uint32_t, 16> colours;
    for (int i = 0; i < 16; ++i) {
      const PaletteEntry& entry = vram.palette[i];
      colours[i] = 0xFF000000u | uint32_t(entry.red & 15) * 17 << 16 |
                   uint32_t(entry.green & 15) * 17 << 8 | uint32_t(entry.blue & 15) * 17;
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

    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return;
    for (int y = 0; y < kScreenHeight; ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
      for (int byte = 0; byte < kBytesPerLine; ++byte) {
        const int offset = y * kBytesPerLine + byte;
        const uint8_t p0 = presentedPlanes_[0][offset], p1 = presentedPlanes_[1][offset],
                      p2 = presentedPlanes_[2][offset], p3 = presentedPlanes_[3][offset];
        for (int bit = 0; bit < 8; ++bit) {
          const int shift = 7 - bit;
          const int index = (p0 >> shift & 1) | (p1 >> shift & 1) << 1 | (p2 >> shift & 1) << 2 |
                            (p3 >> shift & 1) << 3;
          // The text screen is hidden behind a black graphics plane when the
          // graphics screen is off.
          row[byte * 8 + bit] = graphics_ ? colours[index] : 0xFF000000u;
        }
      }
    }
    SDL_UnlockTexture(texture_);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
  }

  int scale_;
  bool keysFromHost_;
  bool videoOpen_ = false;
  bool graphics_ = false;
  bool closed_ = false;
  std::string title_ = "QOB";
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  Clock::duration refresh_{};
  Clock::time_point periodStart_{};
  unsigned pollsThisPeriod_ = 0;  // one bit per kind of poll seen in this refresh
  // The frame on screen, to present only what changed.
  bool presented_ = false;
  bool presentedGraphics_ = false;
  std::array<uint32_t, 16> presentedColours_{};
  std::array<std::array<uint8_t, kPlaneBytes>, kPlaneCount> presentedPlanes_{};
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
  auto frontEnd = std::make_unique<SdlFrontEnd>(scale, keysFromHost);
  frontEnd->MarkVideoOpen();
  return frontEnd;
}

std::unique_ptr<FrontEnd> OpenViewerFrontEnd(const FrontEndSettings& settings) {
  if (settings.video == VideoMode::Headless) return std::make_unique<HeadlessFrontEnd>();
  std::string error;
  std::unique_ptr<FrontEnd> window = OpenSdlFrontEnd(settings.scale, settings.keysFromHost, error);
  if (!window) {
    std::fprintf(stderr,
                 "qob: cannot open a window (QOB_VIDEO=window): %s\n"
                 "qob: set QOB_VIDEO=headless to run without a window\n",
                 error.c_str());
    std::exit(2);
  }
  return window;
}

}  // namespace qob::platform
