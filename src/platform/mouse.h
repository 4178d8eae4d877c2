// The host's mouse and the files dropped on the window, as the program sees
// them: events in pixels of the 640x400 screen, waiting until the part of the
// program that is showing takes them. The PC-98 original had no mouse; this
// unit is the host layer's own.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace qob::platform::mouse {

// One event of the left button or the wheel. Positions are screen pixels and
// may lie outside the screen while the button is held (a drag that leaves
// the window goes on).
struct MouseEvent {
  enum class Kind {
    Press,    // the left button went down; clicks 2 for the second press of a double click
    Motion,   // the pointer moved while the left button is down
    Release,  // the left button went up
    Wheel,    // one wheel notch: wheelX right (+1) or left (-1), wheelY down (+1) or up (-1)
  };
  Kind kind = Kind::Press;
  int x = 0;
  int y = 0;
  int clicks = 1;
  int wheelX = 0;
  int wheelY = 0;
};

// What a click at a screen pixel means before anything else sees it: the
// function key (1-10) of the menu button there, or 0. The program's frame
// answers it; nothing is a button until it is set.
using ButtonHitTest = std::function<int(int x, int y)>;

// The mouse's state, one of the machine's units: no events, no button held,
// nothing dropped at power-on.
struct MouseState {
  std::deque<MouseEvent> events;
  std::deque<std::string> droppedFiles;  // host paths, oldest first
  ButtonHitTest buttonAt;
  bool pressTaken = false;  // the press under way became a key: its motion and release go too
};

// Events queued beyond this many are dropped, as a full keyboard buffer drops keys.
inline constexpr size_t kMaxQueuedEvents = 512;

// --- The host side: front ends and the key script. ---

// The left button went down at (x, y). On a menu button it types that
// function key's definition instead of queueing.
void PressLeft(int x, int y, int clicks);
void MoveTo(int x, int y);
void ReleaseLeft(int x, int y);
// The right button: ESC, wherever the pointer is.
void PressRight();
// Wheel notches, each queued on its own: positive right and down.
void TurnWheel(int notchesRight, int notchesDown);
// A file (a host path) dropped on the window.
void DropFile(const std::string& path);

// --- The program side. ---

void SetButtonHitTest(ButtonHitTest hitTest);
bool EventPending();
// The oldest event; nothing when none waits.
std::optional<MouseEvent> TakeEvent();
// Drops every waiting event (the program draws a new view, or waits for a key
// with nobody to take them).
void DropEvents();
bool FileDropPending();
std::optional<std::string> TakeDroppedFile();

}  // namespace qob::platform::mouse
