// The window front end's key map and window close, driven by synthetic SDL
// events on SDL's dummy video driver (no display needed).
#include "platform/sdl_front.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/console.h"
#include "platform/key_script.h"
#include "platform/machine.h"
#include "platform/mouse.h"

namespace qob::platform {
namespace {

using Bytes = std::vector<uint8_t>;

// Drives the window front end from synthetic SDL events and checks what reaches the program
// through the console and mouse calls. SetUp opens a window on the dummy driver, installs it as
// the machine's front end and loads a key table in which each record has a recognisable second
// byte. A test then builds an event with Key or Text, or by hand, and passes it to Deliver, which
// queues it, lets the front end take it and drains the resulting bytes. Mouse input and dropped
// files come out through the mouse queue instead, so those tests also read TakeEvent and
// TakeDroppedFile.
class SdlFrontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::string error;
    // The driver variable must be set before this call, because SDL reads it when its video part
    // starts.
    std::unique_ptr<FrontEnd> window = OpenSdlFrontEnd(1, true, error);
    ASSERT_NE(window, nullptr) << error;
    InstallFrontEnd(std::move(window));
    SetActiveKeyScript(nullptr);  // the keyboard is the user's
    MachineFrontEnd().ShowGraphics(true);
    // A table whose every key sends 7Fh and a byte of its own.
    std::array<uint8_t, console::kKeyDefinitionBytes> table{};
    for (int shift = 0; shift < 2; ++shift) {
      for (int i = 0; i < 10; ++i) {
        // The second byte names the key: F1 is 3Bh and F10 is 3Bh + 9 = 44h; with Shift they are
        // 54h and 5Dh. The rest of the record stays zero.
        uint8_t* record = table.data() + console::FunctionKeyOffset(i, shift != 0);
        record[0] = 0x7F;
        record[1] = static_cast<uint8_t>((shift ? 0x54 : 0x3B) + i);
      }
    }
    // Eleven editing-key records of six bytes each, marked A0h to AAh in table order, so a wrong
    // record shows up as a wrong second byte.
    for (int i = 0; i < 11; ++i) {
      table[console::kEditKeyOffset + i * 6] = 0x7F;
      table[console::kEditKeyOffset + i * 6 + 1] = static_cast<uint8_t>(0xA0 + i);
    }
    console::SetKeyDefinitions(table);
  }
  // Runs before machine_ is destroyed, so the front end is closed while its machine still exists.
  // The variable is removed so that the dummy driver does not stay set for later tests in the
  // process.
  void TearDown() override {
    MachineFrontEnd().Close();
    ::unsetenv("SDL_VIDEODRIVER");
  }

  // The bytes that one input request delivers after the event.
  Bytes Deliver(SDL_Event event) {
    SDL_PushEvent(&event);
    Bytes bytes;
    // The result is not needed: the call is made so that the front end takes the queued event
    // before PendingInput is asked. An event that sends no bytes thus gives an empty result
    // instead of a blocking read.
    console::InputReady();
    while (console::PendingInput() > 0) bytes.push_back(console::DirectInput());
    return bytes;
  }
  // The modifiers travel in the event itself, so a shifted key needs no change to SDL's global
  // modifier state.
  static SDL_Event Key(SDL_Keycode key, Uint16 modifiers = KMOD_NONE) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    event.key.keysym.mod = modifiers;
    return event;
  }
  static SDL_Event Text(const char* text) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    // The event starts zeroed and the last byte is never written, so the text stays terminated
    // even when it is cut to fit.
    std::strncpy(event.text.text, text, sizeof event.text.text - 1);
    return event;
  }

  FreshMachine machine_;
};

// Function and editing keys are looked up in the table from SetUp, while Escape, Return, Backspace
// and Tab send their own control codes whatever the table holds. Home with Shift has a record of
// its own, the eleventh: A0h + 10 = AAh. An empty list means that the key sends nothing.
TEST_F(SdlFrontTest, HostKeysSendThePc98KeysDefinitions) {
  struct Case {
    SDL_Keycode key;
    Uint16 modifiers;
    Bytes bytes;
  };
  const Case cases[] = {
      {SDLK_F1, KMOD_NONE, {0x7F, 0x3B}},
      {SDLK_F10, KMOD_NONE, {0x7F, 0x44}},
      {SDLK_F1, KMOD_LSHIFT, {0x7F, 0x54}},
      {SDLK_F10, KMOD_RSHIFT, {0x7F, 0x5D}},
      {SDLK_PAGEUP, KMOD_NONE, {0x7F, 0xA0}},
      {SDLK_PAGEDOWN, KMOD_NONE, {0x7F, 0xA1}},
      {SDLK_INSERT, KMOD_NONE, {0x7F, 0xA2}},
      {SDLK_DELETE, KMOD_NONE, {0x7F, 0xA3}},
      {SDLK_UP, KMOD_NONE, {0x7F, 0xA4}},
      {SDLK_LEFT, KMOD_NONE, {0x7F, 0xA5}},
      {SDLK_RIGHT, KMOD_NONE, {0x7F, 0xA6}},
      {SDLK_DOWN, KMOD_NONE, {0x7F, 0xA7}},
      {SDLK_HOME, KMOD_NONE, {0x7F, 0xA8}},
      {SDLK_END, KMOD_NONE, {0x7F, 0xA9}},
      {SDLK_HOME, KMOD_LSHIFT, {0x7F, 0xAA}},
      {SDLK_ESCAPE, KMOD_NONE, {0x1B}},
      {SDLK_RETURN, KMOD_NONE, {0x0D}},
      {SDLK_KP_ENTER, KMOD_NONE, {0x0D}},
      {SDLK_BACKSPACE, KMOD_NONE, {0x08}},
      {SDLK_TAB, KMOD_NONE, {0x09}},
      {SDLK_F11, KMOD_NONE, {}},
      {SDLK_LCTRL, KMOD_NONE, {}},
  };
  // All cases share one window. Deliver drains the input each time, so no bytes are left over for
  // the next case.
  for (const Case& c : cases) {
    EXPECT_EQ(Deliver(Key(c.key, c.modifiers)), c.bytes) << SDL_GetKeyName(c.key);
  }
}

// SDL hands over UTF-8, and the number of bytes changes with the character: U+3042 takes three
// bytes there and two here, U+FF71 takes three and becomes one.
TEST_F(SdlFrontTest, TextInputArrivesInCodePage932) {
  EXPECT_EQ(Deliver(Text(" ")), (Bytes{0x20}));
  EXPECT_EQ(Deliver(Text("a9")), (Bytes{'a', '9'}));
  EXPECT_EQ(Deliver(Text("\xE3\x81\x82")), (Bytes{0x82, 0xA0}));  // あ from an input method
  EXPECT_EQ(Deliver(Text("\xEF\xBD\xB1")), (Bytes{0xB1}));        // half-width katakana a
  // A character without a Shift-JIS form is dropped, the rest kept.
  EXPECT_EQ(Deliver(Text("x\xE2\x98\x83y")), (Bytes{'x', 'y'}));
}

TEST_F(SdlFrontTest, FullScreenKeysAreTheWindowsOwn) {
  EXPECT_EQ(Deliver(Key(SDLK_F11)), Bytes{});
  EXPECT_EQ(Deliver(Key(SDLK_RETURN, KMOD_LALT)), Bytes{});
  EXPECT_EQ(Deliver(Key(SDLK_KP_ENTER, KMOD_RALT)), Bytes{});
  // Return without Alt must still reach the program, so the front end has to look at the modifier
  // and not at the key alone.
  EXPECT_EQ(Deliver(Key(SDLK_RETURN)), (Bytes{0x0D}));
}

TEST_F(SdlFrontTest, MouseEventsArriveInScreenPixels) {
  using Kind = mouse::MouseEvent::Kind;
  // The test works in screen pixels, after scaling. A click at window position (100, 60) becomes
  // (50, 30), which is inside and gives 7, the seventh function key: 3Bh + 6 = 41h. The first
  // press below, at (200, 150) on the screen, is outside and stays a mouse event.
  mouse::SetButtonHitTest([](int x, int y) { return x < 100 && y < 50 ? 7 : 0; });
  // The front end's window: the newest one.
  SDL_Window* window = nullptr;
  // SDL numbers windows upwards, so the last one found is the newest. The front end's window is
  // not handed out, which is why it is searched for by number.
  for (Uint32 id = 1; id < 1000; ++id) {
    if (SDL_Window* found = SDL_GetWindowFromID(id)) window = found;
  }
  ASSERT_NE(window, nullptr);
  SDL_SetWindowSize(window, 1280, 800);  // twice the screen: pixels halve
  auto button = [](Uint32 type, Uint8 which, int x, int y, Uint8 clicks = 1) {
    SDL_Event event{};
    event.type = type;
    event.button.button = which;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = clicks;
    event.button.x = x;
    event.button.y = y;
    return event;
  };
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.x = -40;  // a drag goes on outside the window
  motion.motion.y = 1000;
  // Press, motion and release are all queued before any is taken, so the loop below also checks
  // their order. None of them may leave a byte in the keyboard input.
  EXPECT_EQ(Deliver(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 400, 300, 2)), Bytes{});
  EXPECT_EQ(Deliver(motion), Bytes{});
  EXPECT_EQ(Deliver(button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, -40, 1000)), Bytes{});
  struct Expected {
    Kind kind;
    int x, y, clicks;
  };
  for (const Expected& e : {Expected{Kind::Press, 200, 150, 2}, Expected{Kind::Motion, -20, 500, 0},
                            Expected{Kind::Release, -20, 500, 0}}) {
    const std::optional<mouse::MouseEvent> event = mouse::TakeEvent();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, e.kind);
    EXPECT_EQ(event->x, e.x);
    EXPECT_EQ(event->y, e.y);
    // The click count is compared for the press alone.
    if (e.kind == Kind::Press) {
      EXPECT_EQ(event->clicks, e.clicks);
    }
  }
  // A menu button is its key; the right button is ESC.
  EXPECT_EQ(Deliver(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 60)), (Bytes{0x7F, 0x41}));
  // The release of a menu button must not send the key again. The check of EventPending below also
  // shows that neither half of that click, nor the right button, entered the mouse queue.
  EXPECT_EQ(Deliver(button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 100, 60)), Bytes{});
  EXPECT_EQ(Deliver(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 900, 700)), (Bytes{0x1B}));
  EXPECT_FALSE(mouse::EventPending());
  // The wheel: towards the user is down; with Shift it turns sideways.
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = -2;
  Deliver(wheel);
  // The Shift state for the wheel is set globally here, as SDL's wheel event has no modifier
  // field. It is cleared again before the sideways notch, which would otherwise count as shifted.
  SDL_SetModState(KMOD_LSHIFT);
  wheel.wheel.y = 1;
  Deliver(wheel);
  SDL_SetModState(KMOD_NONE);
  wheel.wheel.y = 0;
  wheel.wheel.x = 1;
  Deliver(wheel);
  std::vector<std::pair<int, int>> notches;
  while (const std::optional<mouse::MouseEvent> event = mouse::TakeEvent()) {
    notches.emplace_back(event->wheelX, event->wheelY);
  }
  // One entry per notch: y = -2 gives two steps of {0, 1}, y = 1 with Shift gives {-1, 0}, and x =
  // 1 gives {1, 0}.
  EXPECT_EQ(notches, (std::vector<std::pair<int, int>>{{0, 1}, {0, 1}, {-1, 0}, {1, 0}}));
  // A file dropped on the window.
  SDL_Event drop{};
  drop.type = SDL_DROPFILE;
  // The receiver of a drop event frees the name with SDL_free, so it has to come from SDL's
  // allocator and not be a literal.
  drop.drop.file = SDL_strdup("/srv/fax/P1.FAX");
  Deliver(drop);
  EXPECT_EQ(mouse::TakeDroppedFile(), "/srv/fax/P1.FAX");
}

// The first read is made without InputReady, so DirectInput itself has to notice the quit event.
// After that, a pushed F1 yields exactly one ESC and not its table bytes, and the drain loop in
// Deliver still ends.
TEST_F(SdlFrontTest, ClosingTheWindowGivesEscapeToEveryRead) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_EQ(console::DirectInput(), 0x1B);
  EXPECT_TRUE(MachineFrontEnd().closed());
  EXPECT_EQ(console::DirectInput(), 0x1B);
  EXPECT_EQ(Deliver(Key(SDLK_F1)), (Bytes{0x1B}));  // keys no longer count
}

}  // namespace
}  // namespace qob::platform
