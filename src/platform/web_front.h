// The front end of the browser page: the shown page drawn on the page's
// canvas, the page's keys mapped to the PC-98 keyboard, and the waits of the
// program handed back to the browser's event loop. Only the browser build
// compiles it; only web_front.cpp talks to the page's script.
#pragma once

#include <memory>

#include "platform/machine.h"

namespace qob::platform {

// The page's front end. With keysFromHost false (a key script is the
// keyboard) the page's keys are ignored.
std::unique_ptr<FrontEnd> OpenWebFrontEnd(bool keysFromHost);

}  // namespace qob::platform
