// The front end of the browser page: the shown page drawn on the page's
// canvas, the page's keys mapped to the PC-98 keyboard, and the waits of the
// program handed back to the browser's event loop. Only the browser build
// compiles it; only web_front.cpp talks to the page's script.
#pragma once

#include <memory>

#include "platform/front_end.h"
#include "platform/machine.h"

namespace qob::platform {

// The viewer's front end in the browser as the settings ask for it: the
// page's canvas for QOB_VIDEO=window (the page's keys ignored while a key
// script is the keyboard), or none for headless.
std::unique_ptr<FrontEnd> OpenViewerFrontEnd(const FrontEndSettings& settings);

}  // namespace qob::platform
