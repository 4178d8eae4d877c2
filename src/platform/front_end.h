// The host side of the machine: what a front end does for it, and the
// requests for input through which the machine lets the front end act.
#pragma once

#include <string>

namespace qob::platform {

// The requests for input the program makes. Each one lets the front end show
// the screen and deliver host input, and lets the key script act.
enum class InputRequest {
  ReadyTest,  // IOCTL 4406h: is input waiting?
  Read,       // function 07h: one byte; waits while nothing is waiting
  KeySense,   // int 18h AH=04h: which keys are down
};

// The machine never calls the host otherwise: the front end reads VRAM and
// the palette when it presents a frame and puts host keys into the console
// input and the keyboard state.
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // The display switched to the graphics screen (true) or back to text.
  virtual void ShowGraphics(bool on) = 0;
  // One input request: present the shown page when it is due (at most once
  // per display refresh, and always before a read waits), take host events,
  // and pace a polling loop to the refresh. A Read with no input waiting
  // returns after at most one refresh, with or without input.
  virtual void Service(InputRequest request) = 0;
  // The window title, UTF-8.
  virtual void SetTitle(const std::string& title) = 0;
  // True once the user has closed the window: every key read gets ESC.
  virtual bool closed() const = 0;
  // Closes the window (end of the run).
  virtual void Close() = 0;
};

}  // namespace qob::platform
