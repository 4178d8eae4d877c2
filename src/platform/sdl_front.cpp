// The SDL2 window front end.
#include "platform/sdl_front.h"

#include <SDL.h>

namespace qob::platform {

std::unique_ptr<FrontEnd> OpenSdlFrontEnd(int, bool, std::string& error) {
  error = "the window front end is not built yet";
  return nullptr;
}

}  // namespace qob::platform
