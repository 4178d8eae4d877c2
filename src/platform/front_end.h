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
  Wait,       // the program waits for a key, a mouse event or a dropped file
};

// The machine never calls the host otherwise: the front end reads VRAM and
// the palette when it presents a frame and puts host keys into the console
// input and the keyboard state.
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // The display switched to the graphics screen (true) or back to text.
  virtual void ShowGraphics(bool on) = 0;
  // One input request: present the shown page when it has changed (at most
  // once per display refresh, and always before the program waits), take
  // host events, and pace a polling loop to the PC-98's display rate. A Read
  // or Wait with nothing waiting returns after some host event (or, with a
  // key script as the keyboard, after one frame); a polling loop in which
  // nothing can change waits for host events too.
  virtual void Service(InputRequest request) = 0;
  // The window title, UTF-8.
  virtual void SetTitle(const std::string& title) = 0;
  // True once the user has closed the window: every key read gets ESC.
  virtual bool closed() const = 0;
  // Closes the window (end of the run).
  virtual void Close() = 0;
};

}  // namespace qob::platform
