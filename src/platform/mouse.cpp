// The mouse's event queue, the clicks that become keys, and the dropped files.
#include "platform/mouse.h"

#include "platform/console.h"
#include "platform/machine.h"

namespace qob::platform::mouse {
namespace {

constexpr uint8_t kEscapeByte = 0x1B;

MouseState& State() {
  return CurrentMachine().mouse;
}

// Only back-to-back motions merge, so a press, release or wheel event between two moves keeps its
// place in the order. The merge comes before the size check, so a full queue that ends in a motion
// still follows the pointer; any other event is then discarded and the older ones stay.
void Queue(const MouseEvent& event) {
  std::deque<MouseEvent>& events = State().events;
  // A move that follows a move only says where the pointer is now.
  if (event.kind == MouseEvent::Kind::Motion && !events.empty() &&
      events.back().kind == MouseEvent::Kind::Motion) {
    events.back() = event;
    return;
  }
  if (events.size() < kMaxQueuedEvents) events.push_back(event);
}

}  // namespace

void PressLeft(int x, int y, int clicks) {
  MouseState& state = State();
  // Clears what an earlier press left, so that one whose release never arrived cannot swallow this
  // press's motion and release.
  state.pressTaken = false;
  const int key = state.buttonAt ? state.buttonAt(x, y) : 0;
  // Buttons count from 1 and function keys from 0, so button 10 asks for index 9.
  if (key >= 1 && key <= 10) {
    // A menu button is its function key, whatever the program is doing.
    console::TypeBytes(console::DefinedKeyBytes(console::FunctionKeyOffset(key - 1, false),
                                                console::kFunctionKeyRecordBytes));
    state.pressTaken = true;
    return;
  }
  Queue({MouseEvent::Kind::Press, x, y, clicks, 0, 0});
}

void MoveTo(int x, int y) {
  if (State().pressTaken) return;
  Queue({MouseEvent::Kind::Motion, x, y, 0, 0, 0});
}

void ReleaseLeft(int x, int y) {
  MouseState& state = State();
  if (state.pressTaken) {
    state.pressTaken = false;
    return;
  }
  Queue({MouseEvent::Kind::Release, x, y, 0, 0, 0});
}

void PressRight() {
  console::TypeByte(kEscapeByte);
}

void TurnWheel(int notchesRight, int notchesDown) {
  // Turning by -3 queues three events of -1; horizontal notches go in before vertical ones.
  for (int i = 0; i < (notchesRight < 0 ? -notchesRight : notchesRight); ++i) {
    Queue({MouseEvent::Kind::Wheel, 0, 0, 0, notchesRight < 0 ? -1 : 1, 0});
  }
  for (int i = 0; i < (notchesDown < 0 ? -notchesDown : notchesDown); ++i) {
    Queue({MouseEvent::Kind::Wheel, 0, 0, 0, 0, notchesDown < 0 ? -1 : 1});
  }
}

void DropFile(const std::string& path) {
  std::deque<std::string>& files = State().droppedFiles;
  if (files.size() < kMaxQueuedEvents) files.push_back(path);
}

void SetButtonHitTest(ButtonHitTest hitTest) {
  // The hit test is part of the machine's state, so a fresh machine has no buttons until it is set
  // again.
  State().buttonAt = std::move(hitTest);
}

bool EventPending() {
  return !State().events.empty();
}

std::optional<MouseEvent> TakeEvent() {
  std::deque<MouseEvent>& events = State().events;
  if (events.empty()) return std::nullopt;
  const MouseEvent event = events.front();
  events.pop_front();
  return event;
}

// Dropped files and pressTaken are left alone, so a press that became a key still swallows its
// release.
void DropEvents() {
  State().events.clear();
}

bool FileDropPending() {
  return !State().droppedFiles.empty();
}

std::optional<std::string> TakeDroppedFile() {
  std::deque<std::string>& files = State().droppedFiles;
  if (files.empty()) return std::nullopt;
  // The path is moved out first because pop_front destroys the element.
  std::string path = std::move(files.front());
  files.pop_front();
  return path;
}

}  // namespace qob::platform::mouse
