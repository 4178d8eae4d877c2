// Command codes: what a view returns to the per-file loop. The function keys'
// codes double as commands, in the order of the menu entries.
#pragma once

#include <cstdint>

namespace qob::control {

enum Command : uint16_t {
  kEscape = 0x1B,
  kZoomFull = 0x7F01,
  kZoomHalf = 0x7F02,
  kZoomQuarter = 0x7F03,
  kFullScreen = 0x7F04,
  kPrevPage = 0x7F05,
  kNextPage = 0x7F06,
  kRotateRight = 0x7F07,
  kRotateLeft = 0x7F08,
  kInfo = 0x7F09,
  kQuit = 0x7F0A,
  kZoomNext = 0x7F11,
  kZoomPrev = 0x7F12,
};

}  // namespace qob::control
