// The front end without a window: nothing is shown; screenshots of the key
// script read VRAM directly.
#pragma once

#include <memory>

#include "platform/front_end.h"

namespace qob::platform {

class HeadlessFrontEnd : public FrontEnd {
 public:
  void ShowGraphics(bool on) override;
  // Presenting is a no-op: there is nothing to show to, and no host input.
  void Service(InputRequest request) override;
  void SetTitle(const std::string& title) override;
  bool closed() const override { return false; }
  void Close() override {}

  bool graphics() const { return graphics_; }
  const std::string& title() const { return title_; }
  long requests() const { return requests_; }

 private:
  bool graphics_ = false;
  std::string title_;
  long requests_ = 0;
};

}  // namespace qob::platform
