// The front end of an SDL2 window: the shown page scaled up, the host keys
// mapped to the PC-98 keyboard. Only sdl_front.cpp includes SDL, and only the
// viewer links it.
#pragma once

#include <memory>
#include <string>

#include "platform/front_end.h"
#include "platform/machine.h"

namespace qob::platform {

// The viewer's front end as the settings ask for it: the window of
// QOB_VIDEO=window, or none for headless. When no window can be opened (no
// display) the process ends with status 2 and a hint to run headless.
std::unique_ptr<FrontEnd> OpenViewerFrontEnd(const FrontEndSettings& settings);

// Opens the video system for a window of the 640x400 screen times scale
// (1-8), shown when the program switches to the graphics screen. With
// keysFromHost false (a key script is the keyboard) host keys are ignored.
// Null with error set when no window can be opened (no display).
std::unique_ptr<FrontEnd> OpenSdlFrontEnd(int scale, bool keysFromHost, std::string& error);

}  // namespace qob::platform
