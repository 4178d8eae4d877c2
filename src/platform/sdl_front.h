// The front end of an SDL2 window: the shown page scaled up, the host keys
// mapped to the PC-98 keyboard. Only sdl_front.cpp includes SDL; it is built
// into the window module, which the viewer loads when it opens a window
// (front_end_module.h).
#pragma once

#include <memory>
#include <string>

#include "platform/front_end.h"

namespace qob::platform {

// Opens the video system for a window of the 640x400 screen times scale
// (1-8), shown when the program switches to the graphics screen. With
// keysFromHost false (a key script is the keyboard) host keys are ignored.
// Null with error set when no window can be opened (no display).
std::unique_ptr<FrontEnd> OpenSdlFrontEnd(int scale, bool keysFromHost, std::string& error);

}  // namespace qob::platform
