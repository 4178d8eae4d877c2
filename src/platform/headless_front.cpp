// The front end without a window.
#include "platform/headless_front.h"

namespace qob::platform {

void HeadlessFrontEnd::ShowGraphics(bool on) {
  graphics_ = on;
}

void HeadlessFrontEnd::Service(InputRequest) {
  ++requests_;
}

void HeadlessFrontEnd::SetTitle(const std::string& title) {
  title_ = title;
}

}  // namespace qob::platform
